// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>
#include <string_view>

namespace dyndesk::net {

// The "charset" parameter of a Content-Type value (quotes removed), or empty when it names none.
std::string CharsetOf(std::string_view contentType);

// The body decoded to UTF-8 by the charset that `contentType` names (any charset that glibc's
// iconv knows), else as ISO-8859-1. A malformed sequence becomes U+FFFD. A byte order mark is
// kept as the character U+FEFF.
std::string DecodeBody(std::string_view body, std::string_view contentType);

}  // namespace dyndesk::net
