// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "settings/providers.h"

namespace dyndesk::settings {

std::string GetProviderName(int index) {
    switch (index) {
        case 0:
            return "OVH";
        case 1:
            return "EURODNS";
        default:
            return "";
    }
}

}  // namespace dyndesk::settings
