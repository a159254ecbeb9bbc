// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>
#include <string_view>

namespace dyndesk::platform {

// The user's date and time separators, each one character (UTF-8) or empty.
struct Separators {
    std::string date = "/";
    std::string time = ":";
};

// The separator that a strftime-style format puts between its first two conversions: the one
// character found there, the empty text when they stand side by side, `fallback` when the format
// has fewer than two conversions or more than one character between them.
std::string SeparatorOfFormat(std::string_view format, std::string_view fallback);

// The separators of the LC_TIME locale that this process's environment names (LC_ALL, LC_TIME,
// LANG), read anew on every call: a locale changed by a setenv in this process shows in the next
// timestamp; one changed in the user's session after the start does not, since the environment
// is the process's own. Falls back to "/" and ":".
Separators CurrentSeparators();

}  // namespace dyndesk::platform
