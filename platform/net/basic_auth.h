// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>
#include <string_view>

namespace dyndesk::net {

// The value of a Basic "Authorization" header: "Basic " + base64 of the ISO-8859-1 bytes of
// user name + ":" + password, each of them without its leading and trailing characters at or
// below U+0020. A character above U+00FF, and each byte of a malformed UTF-8 sequence, is sent
// as "?".
std::string BasicAuthorizationValue(std::string_view username, std::string_view password);

}  // namespace dyndesk::net
