// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/last_ip.h"

namespace dyndesk::app {

std::string& LastIp() {
    static std::string lastIp;
    return lastIp;
}

}  // namespace dyndesk::app
