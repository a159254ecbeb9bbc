// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "log/log_line.h"

namespace dyndesk::log {

std::string LogLine(std::string_view timestamp, std::string_view infos) {
    std::string line;
    line.reserve(timestamp.size() + 3 + infos.size());
    line.append(timestamp).append(" : ").append(infos);
    return line;
}

}  // namespace dyndesk::log
