// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Base64 of RFC 4648, section 4: the alphabet "A"-"Z", "a"-"z", "0"-"9", "+", "/".

#include <string>
#include <string_view>

namespace dyndesk::text {

// On one line, the last group completed with "=".
std::string Base64Encode(std::string_view bytes);

// Decodes base64, skipping every character other than the 64 of the alphabet and "=". The
// characters left are taken in groups of four: a group gives three bytes, two when its fourth
// character is "=", one when its third and fourth are "=". A damaged value still decodes to
// something: "=" anywhere else counts as a zero digit, and a last group of two or three
// characters gives one or two bytes as if completed with "=" (a lone last character gives none).
std::string Base64DecodeLenient(std::string_view text);

}  // namespace dyndesk::text
