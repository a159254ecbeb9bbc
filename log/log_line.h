// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>
#include <string_view>

namespace dyndesk::log {

// One line of the activity log: the timestamp, " : ", then the logged text unchanged.
std::string LogLine(std::string_view timestamp, std::string_view infos);

}  // namespace dyndesk::log
