// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/percent_encoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "platform/text/ascii.h"

namespace dyndesk::net {
namespace {

std::string Encode(std::string_view in, bool (*keep)(char)) {
    std::string out = "x";  // appended to, never replaced
    AppendPercentEncoded(out, in, keep);
    EXPECT_EQ(out.front(), 'x');
    return out.substr(1);
}

TEST(PercentEncode, QueryValues) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"www.example.com", "www.example.com"},
        {"203.0.113.7", "203.0.113.7"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a&b", "a%26b"},
        {"a b", "a%20b"},
        {"   ", "%20%20%20"},
        {"a=b?c/d#e+f%g", "a%3Db%3Fc%2Fd%23e%2Bf%25g"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"\r\n\t", "%0D%0A%09"},
        {"\x7F\xFF", "%7F%FF"},
        {"::1", "%3A%3A1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.in, IsUnreserved), c.out) << c.in;
    }
}

// Every byte, under both rules: unreserved characters only (query values) and ASCII (a URL's
// path and query as written).
TEST(PercentEncode, EveryByte) {
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", b);
        const bool unreserved = std::isalnum(b) || b == '-' || b == '.' || b == '_' || b == '~';
        EXPECT_EQ(Encode(in, IsUnreserved), unreserved ? in : std::string(escaped)) << b;
        EXPECT_EQ(Encode(in, text::IsAscii), b < 0x80 ? in : std::string(escaped)) << b;
    }
}

}  // namespace
}  // namespace dyndesk::net
