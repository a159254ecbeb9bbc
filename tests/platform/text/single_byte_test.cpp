// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/text/single_byte.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dyndesk::text::Cp1252ToUtf8;
using dyndesk::text::Latin1ToUtf8;
using dyndesk::text::Utf8ToCp1252;
using dyndesk::text::Utf8ToLatin1;

TEST(Utf8ToCp1252, MapsWhatWindows1252HasAndSubstitutesTheRest) {
    struct Case {
        std::string utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"abc XYZ 019 ~", "abc XYZ 019 ~"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},                        // é
        {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},                          // NBSP, ÿ
        {"\xE2\x82\xAC", "\x80"},                                  // €
        {"\xC5\x92\xC5\x93\xC5\xB8", "\x8C\x9C\x9F"},              // Œ œ Ÿ
        {"\xE2\x80\x9C\xE2\x80\x9D\xE2\x84\xA2", "\x93\x94\x99"},  // “ ” ™
        {"\xC2\x81\xC2\x9D", "\x81\x9D"},    // unassigned positions keep their number
        {"\xC2\x80", "?"},                   // U+0080 has no byte
        {"\xC4\x81", "?"},                   // ā
        {"\xE4\xB8\xAD\xE6\x96\x87", "??"},  // two CJK characters
        {"\xF0\x9F\x98\x80!", "?!"},         // emoji
        {"\xC3", "?"},                       // cut sequence
        {"\xC3(", "?("},                     // bad continuation
        {"\xC0\xAF", "??"},                  // overlong "/"
        {"\xED\xA0\x80", "???"},             // a surrogate
        {"\xF4\x90\x80\x80", "????"},        // above U+10FFFF
        {"\x80x", "?x"},                     // lone continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.bytes) << c.utf8;
    }
}

TEST(Cp1252ToUtf8, GivesEveryByteACharacterAndRoundTrips) {
    EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(Cp1252ToUtf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(Cp1252ToUtf8("\x8D"), "\xC2\x8D");
    EXPECT_EQ(Cp1252ToUtf8("\x9F"), "\xC5\xB8");
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Utf8ToLatin1, KeepsWhatIso88591HasAndSubstitutesTheRest) {
    struct Case {
        std::string utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9", "\xE9"},              // é
        {"\xC3\xBF", "\xFF"},              // ÿ, the last one it has
        {"\xC2\x80\xC2\x9F", "\x80\x9F"},  // C1 controls are ISO-8859-1's own
        {"\xC4\x80", "?"},                 // Ā, the first one it lacks
        {"\xE2\x82\xAC", "?"},             // the euro sign is Windows-1252's only
        {"\xF0\x9F\x98\x80", "?"},         // an emoji
        {"\xE9", "?"},                     // a Latin-1 byte is not UTF-8
        {"a\xC3", "a?"},                   // cut short
        {"\xC0\xAF", "??"},                // overlong "/"
        {"\xED\xA0\x80", "???"},           // a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToLatin1(c.utf8), c.bytes) << c.utf8;
    }
}

TEST(Latin1ToUtf8, GivesEveryByteTheCharacterOfItsValueAndRoundTrips) {
    EXPECT_EQ(Latin1ToUtf8("a\x7F"), "a\x7F");
    EXPECT_EQ(Latin1ToUtf8("\x80"), "\xC2\x80");  // not the euro sign
    EXPECT_EQ(Latin1ToUtf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(Latin1ToUtf8("\xFF"), "\xC3\xBF");
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(all)), all);
}

}  // namespace
