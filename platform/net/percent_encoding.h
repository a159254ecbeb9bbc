// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Percent-encoding of bytes in a URL (RFC 3986).

#include <string>
#include <string_view>

namespace dyndesk::net {

// True for the bytes that a URI may hold as they are anywhere: an ASCII letter or digit, "-",
// ".", "_" or "~".
bool IsUnreserved(char c);

// Appends `bytes` to `out`, each byte for which `keep` is false as "%" and two upper-case
// hexadecimal digits.
void AppendPercentEncoded(std::string& out, std::string_view bytes, bool (*keep)(char));

}  // namespace dyndesk::net
