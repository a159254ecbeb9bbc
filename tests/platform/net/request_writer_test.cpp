// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/request_writer.h"

#include <gtest/gtest.h>

namespace dyndesk::net {
namespace {

// Pins the exact bytes. The order is the request line, then Host, the three fixed headers, then
// Authorization and then Cookie. Every line ends in CRLF and an empty line closes the head. The
// target goes out unchanged, query string included.
TEST(WriteGetRequest, HeaderOrderAndBytes) {
    RequestHead head;
    head.target = "/nic/update?system=dyndns&hostname=a.example&myip=203.0.113.7";
    head.host = "dyn.example:8245";
    head.authorization = "Basic dXNlcjpwYXNz";
    head.cookie = "a=1; b=2";
    EXPECT_EQ(WriteGetRequest(head),
              "GET /nic/update?system=dyndns&hostname=a.example&myip=203.0.113.7 HTTP/1.1\r\n"
              "Host: dyn.example:8245\r\n"
              "Accept: text/html, */*\r\n"
              "Accept-Encoding: identity\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
              "Authorization: Basic dXNlcjpwYXNz\r\n"
              "Cookie: a=1; b=2\r\n"
              "\r\n");
}

// With authorization and cookie left unset, neither header is written, so the head ends right
// after the fixed User-Agent line.
TEST(WriteGetRequest, DefaultHeadersOnly) {
    RequestHead head;
    head.target = "/utils/getip.php";
    head.host = "echo.example";
    EXPECT_EQ(WriteGetRequest(head),
              "GET /utils/getip.php HTTP/1.1\r\n"
              "Host: echo.example\r\n"
              "Accept: text/html, */*\r\n"
              "Accept-Encoding: identity\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
              "\r\n");
}

// Cookie must follow User-Agent directly when there is no Authorization. No Connection header is
// written at all.
TEST(WriteGetRequest, CookieWithoutAuthorization) {
    RequestHead head;
    head.target = "/";
    head.host = "h";
    head.cookie = "s=x";
    const std::string bytes = WriteGetRequest(head);
    EXPECT_NE(
        bytes.find("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nCookie: s=x\r\n\r\n"),
        std::string::npos);
    EXPECT_EQ(bytes.find("Connection"), std::string::npos);
    EXPECT_EQ(bytes.find("Authorization"), std::string::npos);
}

}  // namespace
}  // namespace dyndesk::net
