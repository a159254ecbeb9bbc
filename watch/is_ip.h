// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string_view>

namespace dyndesk::watch {

// True when `text` is a dotted IPv4 address: four fields separated by ".", each an optionally
// signed decimal or hexadecimal ("$", "x", "X", "0x", "0X") number from 0 to 255, with blanks and
// control characters around a field ignored. A single "." after the fourth field is accepted.
// Depends only on its argument; safe from any thread.
bool IsIP(std::string_view text);

}  // namespace dyndesk::watch
