// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/profile/private_profile.h"

namespace {

using dyndesk::platform::ProfileValueOf;
using dyndesk::platform::ProfileWithValue;

// Checks that ProfileWithValue takes the file's text, a section, a key and a value, and returns
// new text with just the one line set. A found key's line is rewritten as Name=value plus CRLF,
// with the name as given. A missing key goes after the section's last key line, ahead of blank and
// comment lines. A missing section is added at the end after one empty line, and an unended last
// line gets CRLF first. Only the first matching section and key change, and CR or LF in names and
// values become blanks.
TEST(ProfileWithValue, ChangesOnlyTheLineItSets) {
    struct Case {
        const char* what;
        std::string before;
        std::string section;
        std::string key;
        std::string value;
        std::string after;
    };
    // "other lines kept byte for byte" shows the rewritten line taking CRLF in a file of LF lines,
    // while every other line keeps its own ending and blanks.
    const Case cases[] = {
        {"new file", "", "OVH", "ServerName", "s", "[OVH]\r\nServerName=s\r\n"},
        {"value replaced in place", "[OVH]\r\nA=1\r\nB=2\r\nC=3\r\n", "OVH", "B", "x",
         "[OVH]\r\nA=1\r\nB=x\r\nC=3\r\n"},
        {"other lines kept byte for byte", "; top\n[OVH]\n  A = 1 \nB=2\n[X]\nB=9\n", "ovh", "B",
         "", "; top\n[OVH]\n  A = 1 \nB=\r\n[X]\nB=9\n"},
        {"name written as given", "[OVH]\r\n serverNAME = old \r\n", "OVH", "ServerName", "new",
         "[OVH]\r\nServerName=new\r\n"},
        {"missing key after the section's last key", "[OVH]\r\nA=1\r\n\r\n[X]\r\nB=2\r\n", "OVH",
         "C", "3", "[OVH]\r\nA=1\r\nC=3\r\n\r\n[X]\r\nB=2\r\n"},
        {"missing key in an empty section", "[OVH]\r\n[X]\r\n", "OVH", "C", "3",
         "[OVH]\r\nC=3\r\n[X]\r\n"},
        {"missing key goes before trailing comments", "[OVH]\r\nA=1\r\n; about X\r\n[X]\r\n", "OVH",
         "C", "3", "[OVH]\r\nA=1\r\nC=3\r\n; about X\r\n[X]\r\n"},
        {"missing key after an unended last line", "[OVH]\nA=1", "OVH", "B", "2",
         "[OVH]\nA=1\r\nB=2\r\n"},
        {"first of two sections", "[OVH]\r\nA=1\r\n[OVH]\r\nB=2\r\n", "OVH", "B", "3",
         "[OVH]\r\nA=1\r\nB=3\r\n[OVH]\r\nB=2\r\n"},
        {"first of two keys", "[OVH]\r\nA=1\r\nA=2\r\n", "OVH", "A", "3",
         "[OVH]\r\nA=3\r\nA=2\r\n"},
        {"missing section at the end after an empty line", "[OVH]\r\nA=1\r\n", "EURODNS", "A", "",
         "[OVH]\r\nA=1\r\n\r\n[EURODNS]\r\nA=\r\n"},
        {"missing section after an unended line", "[OVH]\r\nA=1", "X", "A", "2",
         "[OVH]\r\nA=1\r\n\r\n[X]\r\nA=2\r\n"},
        {"no second empty line", "[OVH]\r\n\r\n", "X", "A", "2", "[OVH]\r\n\r\n[X]\r\nA=2\r\n"},
        {"commented section is not the section", ";[OVH]\r\n", "OVH", "A", "1",
         ";[OVH]\r\n\r\n[OVH]\r\nA=1\r\n"},
        {"CR and LF in a value become blanks", "[OVH]\r\nA=1\r\n", "OVH", "A", "x\r\ny\nz\r",
         "[OVH]\r\nA=x  y z \r\n"},
        {"CR and LF in names become blanks", "", "O\nVH", "A\rB", "v", "[O VH]\r\nA B=v\r\n"},
        {"value kept as given", "", "S", "K", " \"q\" ", "[S]\r\nK= \"q\" \r\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[S]\r\nK=1\r\n", "S", "K", "2",
         "\xEF\xBB\xBF[S]\r\nK=2\r\n"},
    };
    for (const Case& c : cases) {
        // The case's what text names the failing rule in the output.
        EXPECT_EQ(ProfileWithValue(c.before, c.section, c.key, c.value), c.after) << c.what;
    }
}

TEST(ProfileWithValue, NeverAddsALineThroughAValue) {
    const std::string before = "[S]\r\nA=1\r\nB=2\r\n";
    // The value carries CR, LF and a copy of a section header with B=evil. Turned to blanks, it
    // leaves the three LF bytes of before, and B still reads 2.
    const std::string after = ProfileWithValue(before, "S", "A", "\r\n[S]\r\nB=evil\r\n\n\r");
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 3);
    EXPECT_EQ(ProfileValueOf(after, "S", "B", ""), "2");
}

// Several entries at once give the bytes of one ProfileWithValue per entry, names of every kind
// included: repeated keys in other case, names that would not read back as written.
TEST(ProfileWithValues, GivesTheBytesOfOneWritePerEntry) {
    using dyndesk::platform::ProfileEntry;
    using dyndesk::platform::ProfileWithValues;
    // Each list repeats a key in other case or uses names such as [X, K=V, ;c, an empty name or
    // blanks, none of which reads back as the key it names.
    const std::vector<ProfileEntry> entryLists[] = {
        {{"A", "1"}, {"B", "2"}, {"a", "3"}, {"C", ""}, {"b", "4"}},
        {{"New", "1"}, {"NEW", "2"}, {"Other", "3"}},
        {{"[X", "1"}, {"A", "2"}, {"K=V", "3"}, {"K", "4"}, {";c", "5"}, {"A", "6"}},
        {{" A ", "1"}, {"A", "2"}, {"", "e"}, {"  ", "f"}},
    };
    // Contents include a byte order mark before a lower-case section, a section repeated in other
    // case, no section at all and unended last lines.
    const char* contents[] = {
        "",           "[S]\r\nB=old\r\nA=old",       "[S]\nx\n; c\n\n[T]\nA=t\n",
        "[T]\r\nA=1", "[S]\r\nb=1\r\n\r\n; end\r\n", "\xEF\xBB\xBF[s]\nC=\"q\"\n[S]\nA=second\n",
        "junk"};
    // Section names holding ] or outer blanks are tried as well.
    for (const char* section : {"S", "S]x", " S "}) {
        for (const auto& entries : entryLists) {
            for (const char* content : contents) {
                std::string sequential = content;
                for (const ProfileEntry& e : entries) {
                    // The expected bytes come from folding the entries one by one through
                    // ProfileWithValue, each call working on the previous result.
                    sequential = ProfileWithValue(sequential, section, e.key, e.value);
                }
                EXPECT_EQ(ProfileWithValues(content, section, entries), sequential)
                    << section << " | " << content << " | " << entries.front().key;
            }
        }
    }
}

}  // namespace
