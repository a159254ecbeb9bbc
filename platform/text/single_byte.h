// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The two 8-bit character sets the program uses, to and from UTF-8 text:
// - Windows-1252, the code page of the settings file and of the password's bytes;
// - ISO-8859-1, the bytes of Basic credentials and of a reply body that names no charset.
// Nothing is refused: a character the set lacks, and each byte of a malformed UTF-8 sequence,
// becomes "?".

#include <string>
#include <string_view>

namespace dyndesk::text {

std::string Utf8ToCp1252(std::string_view utf8);

// Every byte has a character: the five positions that Windows-1252 leaves unassigned (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same number, so that
// bytes -> text -> bytes gives the same bytes back.
std::string Cp1252ToUtf8(std::string_view bytes);

// One byte per character up to U+00FF.
std::string Utf8ToLatin1(std::string_view utf8);

// Each byte becomes the character of the same value.
std::string Latin1ToUtf8(std::string_view bytes);

}  // namespace dyndesk::text
