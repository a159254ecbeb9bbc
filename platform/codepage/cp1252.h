#pragma once

#include <string>
#include <string_view>

namespace dyndesk::platform {

// The 8-bit character set of the settings file and of the password's bytes: Windows-1252.

// UTF-8 text to Windows-1252 bytes. A character that Windows-1252 lacks, and each byte of a
// malformed UTF-8 sequence, becomes "?"; nothing is refused.
std::string Utf8ToCp1252(std::string_view utf8);

// Windows-1252 bytes to UTF-8 text. Every byte has a character: the five positions that
// Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters
// of the same number, so that bytes -> text -> bytes gives the same bytes back.
std::string Cp1252ToUtf8(std::string_view bytes);

}  // namespace dyndesk::platform
