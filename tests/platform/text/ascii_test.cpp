// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace dyndesk::text;

// The bytes where the predicates part ways, bytes above 0x7F included: as a signed char they
// are negative and must not pass for blanks or controls.
TEST(AsciiPredicates, BoundaryBytes) {
    // The three predicates differ. Space-or-C0 accepts 0x00 to 0x20, space-or-ASCII-control also
    // accepts DEL (0x7F), and printable accepts 0x20 to 0x7E.
    struct Case {
        const char* name;
        unsigned char byte;
        bool spaceOrC0;
        bool spaceOrAsciiControl;
        bool printable;
    };
    const Case cases[] = {
        {"NUL", 0x00, true, true, false},    {"TAB", 0x09, true, true, false},
        {"US", 0x1F, true, true, false},     {"blank", 0x20, true, true, true},
        {"!", 0x21, false, false, true},     {"~", 0x7E, false, false, true},
        {"DEL", 0x7F, false, true, false},   {"0x80", 0x80, false, false, false},
        {"NBSP", 0xA0, false, false, false}, {"e acute", 0xE9, false, false, false},
        {"0xFF", 0xFF, false, false, false},
    };
    for (const Case& c : cases) {
        // Passing through char makes bytes 0x80 and above negative wherever char is signed, which
        // is the case the comment above warns of.
        const char ch = static_cast<char>(c.byte);
        EXPECT_EQ(IsSpaceOrC0Control(ch), c.spaceOrC0) << c.name;
        EXPECT_EQ(IsSpaceOrAsciiControl(ch), c.spaceOrAsciiControl) << c.name;
        EXPECT_EQ(IsPrintableAscii(ch), c.printable) << c.name;
    }
}

TEST(AsciiPredicates, DigitsAndLetters) {
    EXPECT_TRUE(IsDigit('0'));
    EXPECT_TRUE(IsDigit('9'));
    // '/' and ':' sit just outside '0'..'9', and '@' and '[' sit just outside 'A'..'Z'.
    EXPECT_FALSE(IsDigit('/'));
    EXPECT_FALSE(IsDigit(':'));
    EXPECT_FALSE(IsDigit('\xB2'));  // superscript two in Latin-1
    EXPECT_TRUE(IsLetter('a'));
    EXPECT_TRUE(IsLetter('Z'));
    EXPECT_FALSE(IsLetter('@'));
    EXPECT_FALSE(IsLetter('['));
    EXPECT_FALSE(IsLetter('\xE9'));
    // Hex digits map to their values and anything else to -1. 'g' and 'G' sit just past the hex
    // letters in both cases, and a high byte must not be read as a digit.
    const std::pair<char, int> hex[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15},
                                        {'g', -1}, {'G', -1}, {' ', -1}, {'\xC1', -1}};
    for (const auto& [c, value] : hex) EXPECT_EQ(HexDigitValue(c), value) << c;
}

TEST(AsciiTrim, TrimsOnlyItsOwnSet) {
    // Only bytes 0x00 to 0x20 are stripped, and only from the ends, so the blank inside "pass
    // word" stays.
    EXPECT_EQ(TrimSpaceAndC0Controls(" \t\r\n\x01pass word\x1F "), "pass word");
    EXPECT_EQ(TrimSpaceAndC0Controls("\x7Fpass\x7F"), "\x7Fpass\x7F");  // DEL is kept
    EXPECT_EQ(TrimSpaceAndC0Controls("\xC2\xA0pass\xE9"), "\xC2\xA0pass\xE9");
    EXPECT_EQ(TrimSpaceAndC0Controls(" \x01 "), "");
    // TrimBlanksAndTabs removes only spaces and tabs, so CR and LF at the ends are kept.
    EXPECT_EQ(TrimBlanksAndTabs(" \tgzip, chunked\t "), "gzip, chunked");
    EXPECT_EQ(TrimBlanksAndTabs("\r\nvalue\r\n"), "\r\nvalue\r\n");
    EXPECT_EQ(TrimBlanksAndTabs(" \t "), "");
}

TEST(AsciiCase, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(Lower("Content-TYPE: \xC3\x89T\xC3\x89"), "content-type: \xC3\x89t\xC3\x89");
    EXPECT_EQ(Upper("utf-8 \xC3\xA9"), "UTF-8 \xC3\xA9");
    EXPECT_TRUE(EqualsNoCase("Set-Cookie", "set-COOKIE"));
    // Texts of different lengths are never equal, even when one is the other with a suffix.
    EXPECT_FALSE(EqualsNoCase("Set-Cookie", "Set-Cookie2"));
    EXPECT_FALSE(EqualsNoCase("\xC3\xA9", "\xC3\x89"));  // é and É are not ASCII letters
    EXPECT_FALSE(EqualsNoCase("[", "{"));                // nor are the bytes 32 apart from them
    EXPECT_TRUE(StartsWithNoCase("HTTP://dyn.example", "http://"));
    // A text shorter than the prefix does not start with it.
    EXPECT_FALSE(StartsWithNoCase("http:/", "http://"));
}

}  // namespace
