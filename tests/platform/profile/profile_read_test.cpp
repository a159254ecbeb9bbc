// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/private_profile.h"

namespace {

using dyndesk::platform::ProfileValueOf;
using dyndesk::platform::ProfileValuesOf;

// Checks how ProfileValueOf reads one value out of a settings file's text. Each case gives the
// content, the section and key asked for, and the value expected when the fallback is empty.
// Together the cases fix the reading rules a change must keep: LF or CRLF end a line, and names
// match without case. Blanks around names and values go, and one pair of outer quotes goes. The
// first matching section and key win. Comment lines and keys before any section are skipped, and a
// missing ] or a byte order mark does no harm.
TEST(ProfileValueOf, FollowsTheReadingRules) {
    struct Case {
        const char* what;
        std::string content;
        std::string section;
        std::string key;
        std::string expected;
    };
    // In "first section wins", B exists only in the second block of the same name and still gives
    // the empty fallback, so only the first matching section is searched. "header without ]" shows
    // that an unclosed [ line still opens a section. "1252 letters without case" shows that the
    // case match reaches past ASCII for that code page.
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
        // The case's what text is streamed into each failure, so the output names the broken rule.
        EXPECT_EQ(ProfileValueOf(c.content, c.section, c.key, ""), c.expected) << c.what;
    }
}

// A key present with an empty value returns empty; the fallback comes only when the key line is
// absent.
TEST(ProfileValueOf, GivesTheFallbackForAnAbsentKeyOnly) {
    EXPECT_EQ(ProfileValueOf("[S]\r\nA=\r\n", "S", "A", "d"), "");
    EXPECT_EQ(ProfileValueOf("[S]\r\n", "S", "A", "d"), "d");
}

TEST(ProfileValueOf, CutsAValueTo2047Bytes) {
    const std::string exact(2047, 'x');
    const std::string longer = exact + "yz";
    EXPECT_EQ(ProfileValueOf("[S]\r\nA=" + exact + "\r\n", "S", "A", ""), exact);
    EXPECT_EQ(ProfileValueOf("[S]\r\nA=" + longer + "\r\n", "S", "A", ""), exact);
    // The quoted 2049-byte value comes back as the bare 2047 x bytes. The quotes are dropped
    // before the cut; cutting first would keep the opening quote and lose the closing one.
    EXPECT_EQ(ProfileValueOf("[S]\r\nA=\"" + longer + "\"\r\n", "S", "A", ""), exact);
    // The fallback is cut by the same limit: 2049 bytes in, 2047 out.
    EXPECT_EQ(ProfileValueOf("", "S", "A", longer), exact);
}

// A damaged file of 10 MB, of empty lines or of very long lines, reads right (and in one pass:
// bench/settings measures the time).
TEST(ProfileValuesOf, ReadsEveryKeyOfATenMegabyteDamagedFile) {
    // 10 * 1024 * 1024 = 10,485,760 bytes.
    constexpr size_t kSize = 10 * 1024 * 1024;
    const std::string section =
        "[OVH]\r\nServerName=srv.example\r\nUserName = alice\r\n"
        "Password=\"c2VjcmV0\"\r\nDomain1=" +
        std::string(3000, 'd') + "\r\n";
    // Over ten million bare LF bytes, each an empty line.
    const std::string empty(kSize, '\n');
    std::string longLines;
    // Four lines of kSize / 8 = 1,310,720 x bytes with no =, so none of them is a key line.
    for (int i = 0; i < 4; ++i) longLines.append(kSize / 8, 'x').append("\r\n");
    // Four lines of blanks then =, each a key line whose name trims to empty, ended by a lone LF.
    for (int i = 0; i < 4; ++i) longLines.append(kSize / 8, ' ').append("=\n");
    const std::string_view keys[] = {"ServerName", "UserName", "Password", "Domain1", "Domain2"};
    for (const std::string& before : {empty, longLines}) {
        // Each damaged block is tried before the section and after it. After it, its lines fall
        // inside the section and must not disturb the keys already found there.
        for (const std::string& content : {before + section, section + before}) {
            // The section is asked for in lower case. Values come back in the order of keys, and
            // Domain2, absent from the file, gets the shared fallback none.
            const std::vector<std::string> values = ProfileValuesOf(content, "ovh", keys, "none");
            ASSERT_EQ(values.size(), 5u);
            EXPECT_EQ(values[0], "srv.example");
            EXPECT_EQ(values[1], "alice");
            EXPECT_EQ(values[2], "c2VjcmV0");
            // Domain1 holds 3000 bytes and is cut to 2047.
            EXPECT_EQ(values[3], std::string(2047, 'd'));
            EXPECT_EQ(values[4], "none");
            EXPECT_EQ(ProfileValueOf(content, "OVH", "UserName", ""), "alice");
        }
    }
    // A 10 MB value on a last line with no line end is still cut to 2047 bytes.
    const std::string lastLine = "[OVH]\r\nA=" + std::string(kSize, 'v');
    EXPECT_EQ(ProfileValueOf(lastLine, "OVH", "A", ""), std::string(2047, 'v'));
}

}  // namespace
