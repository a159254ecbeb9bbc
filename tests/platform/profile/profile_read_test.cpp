// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <gtest/gtest.h>

#include <string>

#include "platform/profile/private_profile.h"

namespace {

using dyndesk::platform::ProfileValueOf;

TEST(ProfileValueOf, FollowsTheReadingRules) {
    struct Case {
        const char* what;
        std::string content;
        std::string section;
        std::string key;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "[OVH]\r\nServerName=a.b\r\n", "OVH", "ServerName", "a.b"},
        {"lone LF ends a line", "[OVH]\nUserName=u\nPassword=p\n", "OVH", "Password", "p"},
        {"no line end at the end", "[OVH]\r\nUserName=u", "OVH", "UserName", "u"},
        {"lone CR is text", "[OVH]\r\nA=x\ry\r\nB=z\r\n", "OVH", "A", "x\ry"},
        {"names without case", "[ovh]\r\nservername=s\r\n", "OVH", "SERVERNAME", "s"},
        {"1252 letters without case", "[\xC9T\xC9]\r\nK=v\r\n", "\xE9t\xE9", "k", "v"},
        {"blanks around names and values", "  [ OVH ]  \r\n \tUserName \t=  u v \t\r\n", "OVH",
         "UserName", "u v"},
        {"matching quotes go", "[OVH]\r\nK=\"  q \"\r\n", "OVH", "K", "  q "},
        {"one quote stays", "[OVH]\r\nK=\"q\r\n", "OVH", "K", "\"q"},
        {"a lone quote stays", "[OVH]\r\nK=\"\r\n", "OVH", "K", "\""},
        {"only one pair goes", "[OVH]\r\nK=\"\"q\"\"\r\n", "OVH", "K", "\"q\""},
        {"first key wins", "[OVH]\r\nK=1\r\nk=2\r\n", "OVH", "K", "1"},
        {"first section wins", "[OVH]\r\nA=1\r\n[OVH]\r\nA=2\r\nB=3\r\n", "OVH", "B", ""},
        {"other section", "[OVH]\r\nA=1\r\n[EURODNS]\r\nA=2\r\n", "EURODNS", "A", "2"},
        {"key of the next section is not taken", "[OVH]\r\n[EURODNS]\r\nA=2\r\n", "OVH", "A", ""},
        {"comment", "[OVH]\r\n;A=1\r\n  ; A=2\r\nA=3\r\n", "OVH", "A", "3"},
        {"commented section", ";[OVH]\r\nA=1\r\n[OVH]\r\nA=2\r\n", "OVH", "A", "2"},
        {"keys before any section", "A=1\r\n[OVH]\r\n", "OVH", "A", ""},
        {"line without =", "[OVH]\r\nA\r\nA=2\r\n", "OVH", "A", "2"},
        {"value with =", "[OVH]\r\nA=b=c\r\n", "OVH", "A", "b=c"},
        {"empty value", "[OVH]\r\nA=\r\n", "OVH", "A", ""},
        {"absent key", "[OVH]\r\nA=1\r\n", "OVH", "B", ""},
        {"absent section", "[EURODNS]\r\nA=1\r\n", "OVH", "A", ""},
        {"empty file", "", "OVH", "A", ""},
        {"header without ]", "[OVH\r\nA=1\r\n", "OVH", "A", "1"},
        {"text after ]", "[OVH] ; note\r\nA=1\r\n", "OVH", "A", "1"},
        {"byte order mark", "\xEF\xBB\xBF[OVH]\r\nA=1\r\n", "OVH", "A", "1"},
        {"NUL is a byte", std::string("[OVH]\r\nA=x\0y\r\n", 14), "OVH", "A",
         std::string("x\0y", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileValueOf(c.content, c.section, c.key, ""), c.expected) << c.what;
    }
}

TEST(ProfileValueOf, GivesTheFallbackForAnAbsentKeyOnly) {
    EXPECT_EQ(ProfileValueOf("[S]\r\nA=\r\n", "S", "A", "d"), "");
    EXPECT_EQ(ProfileValueOf("[S]\r\n", "S", "A", "d"), "d");
}

TEST(ProfileValueOf, CutsAValueTo2047Bytes) {
    const std::string exact(2047, 'x');
    const std::string longer = exact + "yz";
    EXPECT_EQ(ProfileValueOf("[S]\r\nA=" + exact + "\r\n", "S", "A", ""), exact);
    EXPECT_EQ(ProfileValueOf("[S]\r\nA=" + longer + "\r\n", "S", "A", ""), exact);
    EXPECT_EQ(ProfileValueOf("[S]\r\nA=\"" + longer + "\"\r\n", "S", "A", ""), exact);
    EXPECT_EQ(ProfileValueOf("", "S", "A", longer), exact);
}

}  // namespace
