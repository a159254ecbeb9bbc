// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/basic_auth.h"

#include <gtest/gtest.h>

namespace dyndesk::net {
namespace {

TEST(BasicAuthorizationValue, Table) {
    const struct {
        const char* user;
        const char* password;
        const char* value;
    } cases[] = {
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"user", "pass", "Basic dXNlcjpwYXNz"},
        {"user", "pass ", "Basic dXNlcjpwYXNz"},                // trailing blank dropped
        {" \tuser\r\n", "\x01pass\x1F", "Basic dXNlcjpwYXNz"},  // controls at both ends
        {"us er", "pa ss", "Basic dXMgZXI6cGEgc3M="},           // inner blanks kept
        {"", "", "Basic Og=="},
        {"user", "pass\x7F", "Basic dXNlcjpwYXNzfw=="},  // DEL is above U+0020: kept
        {"eur\xE2\x82\xAC", "x", "Basic ZXVyPzp4"},      // the euro sign is not ISO-8859-1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BasicAuthorizationValue(c.user, c.password), c.value)
            << c.user << ":" << c.password;
    }
    // ISO-8859-1 bytes, one per character: "j\u00e9r\u00f4me:mot" -> 6A E9 72 F4 6D 65 3A 6D 6F 74.
    EXPECT_EQ(BasicAuthorizationValue("j\xC3\xA9r\xC3\xB4me", "mot"), "Basic auly9G1lOm1vdA==");
}

}  // namespace
}  // namespace dyndesk::net
