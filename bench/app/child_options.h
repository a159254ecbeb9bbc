// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>
#include <string_view>

namespace dyndesk::bench {

// The value of a "--key=value" argument when `arg` starts with `key` (which ends with "="), or
// null. The benchmark's child processes take their options this way.
inline const char* OptionValue(const std::string& arg, std::string_view key) {
    return arg.compare(0, key.size(), key) == 0 ? arg.c_str() + key.size() : nullptr;
}

}  // namespace dyndesk::bench
