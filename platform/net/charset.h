// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dyndesk::net {

// The "charset" parameter of a Content-Type value (quotes removed), or empty when it names none.
std::string CharsetOf(std::string_view contentType);

// A charset that replies may name: UTF-8, UTF-16 and UTF-32 (either byte order, or the order
// that a byte order mark gives), US-ASCII, ISO-8859-1 to -16 (there is no -12), windows-1250 to
// -1258, KOI8-R and KOI8-U, by their IANA names and common aliases in any letter case.
struct KnownCharset {
    const char* iconvName;  // the converter's name; null for ISO-8859-1, which needs none
};

// The charset of that name, or nothing when it is not recognised.
std::optional<KnownCharset> RecognisedCharset(std::string_view name);

// The most bytes of UTF-8 that DecodeBody gives for one byte of a body, whatever its charset: a
// malformed byte becomes U+FFFD (3 bytes), a single-byte charset's character is in the BMP (at
// most 3), a UTF-16 unit of 2 bytes gives at most 3, and a UTF-32 unit of 4 at most 4.
inline constexpr std::size_t kMaxDecodedBytesPerByte = 3;

// The body decoded to UTF-8 by the charset that `contentType` names when it is recognised, else
// as ISO-8859-1; no converter is loaded for a charset that is not. A malformed sequence becomes
// U+FFFD. A byte order mark is kept as the character U+FEFF.
std::string DecodeBody(std::string_view body, std::string_view contentType);

}  // namespace dyndesk::net
