// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "watch/is_ip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string text;
    bool passes;
};

const Case kCases[] = {
    // Plain addresses, leading zeros, signs and hexadecimal forms.
    {"203.0.113.7", true},
    {"010.001.000.255", true},
    {"+1.2.3.4", true},
    {"0x0A.$ff.00.-0", true},
    {"X1.x2.0X3.$a", true},
    {"0.0.0.0", true},
    {"255.255.255.255", true},
    // Blanks and control characters around a field are ignored.
    {" 10.0.0.1 ", true},
    {"1.2.3.4\n", true},
    {"203.0.113.7\r\n", true},
    {"1 .\t2. 3 .4", true},
    // One full stop after the fourth field is consumed by the fourth cut.
    {"192.0.2.1.", true},
    {"192.0.2.1..", false},
    {"192.0.2.1.5", false},
    // Too few fields, empty fields.
    {"", false},
    {"192.0.2", false},
    {"1.2.3", false},
    {"1..2.3", false},
    {"...", false},
    {"1.2.3. ", false},
    // Out of range or malformed numbers.
    {"256.1.1.1", false},
    {"1.2.3.256", false},
    {"1.2.3.-1", false},
    {"1.2.3.4 x", false},
    {"0x.1.2.3", false},
    {"$.1.2.3", false},
    {"+.1.2.3", false},
    {"+-1.2.3.4", false},
    {"1 2.3.4.5", false},
    {"0x100.1.1.1", false},
    {"99999999999999999999.1.1.1", false},
    {"00000000000000000010.1.1.1", true},
    {"1.2.3.4\xc3\xa9", false},
    // Lookup failure texts never pass.
    {"GetIp: Error: Socket Error # -2\r\nHost not found.", false},
    {"GetIp: Error Code: 404Error Message: Not Found", false},
};

TEST(IsIP, FollowsTheDottedAddressRule) {
    for (const auto& c : kCases) {
        EXPECT_EQ(dyndesk::watch::IsIP(c.text), c.passes) << "text: \"" << c.text << "\"";
    }
}

}  // namespace
