// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Parsing of the "http://" and "https://" URLs that the client is given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dyndesk::net {

struct Url {
    bool tls = false;          // "https"
    std::string host;          // without brackets for an IPv6 literal
    bool ipv6Literal = false;  // the host was written in brackets
    std::uint16_t port = 0;    // the port named, or the scheme's default
    std::string hostHeader;    // host (bracketed for IPv6), + ":" + port unless the default
    std::string target;        // path and query as written ("/" when the URL has none)
};

struct UrlParse {
    std::optional<Url> url;
    std::string error;  // why the text is not a usable URL (when url is empty)
};

// Parses scheme "://" host [":" port] [path-and-query]. The scheme is "http" or "https" in any
// letter case. A URL holding a blank or a control character, a byte outside ASCII in the host,
// an empty host, user information or a bad port is refused with a message. A fragment ("#...")
// is left out of the target. Bytes outside ASCII in the path and query are percent-encoded.
UrlParse ParseUrl(std::string_view text);

// True when `host` is a dotted IPv4 address in the four-decimal-fields form inet_pton accepts.
bool IsIpv4Literal(std::string_view host);

}  // namespace dyndesk::net
