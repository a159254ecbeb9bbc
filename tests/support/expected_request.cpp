// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/expected_request.h"

namespace dyndesk::testsupport {

// Builds the request header by header in one fixed order, so a test can compare the client's bytes
// exactly; any change in header order, spelling or spacing makes such comparisons fail.
std::string ExpectedGet(const std::string& target, const std::string& host,
                        const std::string& authorization, const std::string& cookie) {
    std::string bytes = "GET " + target + " HTTP/1.1\r\n";
    bytes += "Host: " + host + "\r\n";
    bytes += "Accept: text/html, */*\r\n";
    bytes += "Accept-Encoding: identity\r\n";
    bytes += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    // An empty value leaves the header out entirely rather than sending it empty.
    if (!authorization.empty()) bytes += "Authorization: " + authorization + "\r\n";
    if (!cookie.empty()) bytes += "Cookie: " + cookie + "\r\n";
    bytes += "\r\n";
    return bytes;
}

}  // namespace dyndesk::testsupport
