// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>
#include <string_view>

namespace dyndesk::net {

// The header values that every request carries; the server sees the same bytes on every call.
inline constexpr std::string_view kDefaultAccept = "text/html, */*";
inline constexpr std::string_view kDefaultAcceptEncoding = "identity";
inline constexpr std::string_view kDefaultUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

struct RequestHead {
    std::string target;         // path and query
    std::string host;           // the "Host" value
    std::string authorization;  // empty: no "Authorization" header
    std::string cookie;         // empty: no "Cookie" header
};

// The bytes of a GET request: request line, "Host", "Accept", "Accept-Encoding", "User-Agent",
// then "Authorization" and "Cookie" when set, each line ending in CR LF, then an empty line.
// No body and no "Connection" header.
std::string WriteGetRequest(const RequestHead& head);

}  // namespace dyndesk::net
