// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/basic_auth.h"

#include "platform/text/ascii.h"
#include "platform/text/base64.h"
#include "platform/text/single_byte.h"

namespace dyndesk::net {

std::string BasicAuthorizationValue(std::string_view username, std::string_view password) {
    std::string joined(text::TrimSpaceAndC0Controls(username));
    joined += ':';
    joined += text::TrimSpaceAndC0Controls(password);
    // The colon is ASCII and passes the Latin-1 step unchanged. For example, "a" and "b" join as
    // "a:b", bytes 61 3A 62, which gives "Basic YTpi".
    return "Basic " + text::Base64Encode(text::Utf8ToLatin1(joined));
}

}  // namespace dyndesk::net
