// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The UTF-8 step under every conversion between text and bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace dyndesk::text {

// Decodes one UTF-8 character at text[pos] (pos < text.size()). Returns its length in bytes and
// sets `cp`, or returns 0 when the bytes there do not start a well-formed character: a stray
// continuation byte, a cut or broken sequence, an overlong form, a surrogate, or a code point
// above U+10FFFF.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& cp);

// Appends the UTF-8 form of a code point (at most U+10FFFF, not a surrogate).
void AppendUtf8(std::string& out, char32_t cp);

// The characters of UTF-8 `text`: its bytes that do not continue a sequence.
std::size_t Utf8CharCount(std::string_view text);

}  // namespace dyndesk::text
