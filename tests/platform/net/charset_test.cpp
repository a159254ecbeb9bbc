// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/charset.h"

#include <gtest/gtest.h>

namespace dyndesk::net {
namespace {

TEST(CharsetOf, Table) {
    const struct {
        const char* contentType;
        const char* charset;
    } cases[] = {
        {"", ""},
        {"text/plain", ""},
        {"text/plain; charset=utf-8", "utf-8"},
        {"text/plain;charset=UTF-8", "UTF-8"},
        {"text/html; level=1; charset=\"ISO-8859-15\"", "ISO-8859-15"},
        {"text/plain; Charset = windows-1252 ; format=flowed", "windows-1252"},
        {"text/plain; format=\"a;b\"; charset=koi8-r", "koi8-r"},
        {"text/plain; charset=", ""},
        {"charset=utf-8", ""},  // no parameters at all: a media type named so
    };
    for (const auto& c : cases) EXPECT_EQ(CharsetOf(c.contentType), c.charset) << c.contentType;
}

TEST(DecodeBody, Table) {
    const struct {
        const char* name;
        std::string body;
        const char* contentType;
        std::string text;
    } cases[] = {
        {"utf-8 e acute", "\xC3\xA9", "text/plain; charset=UTF-8", "\xC3\xA9"},
        {"same bytes, no charset", "\xC3\xA9", "text/plain", "\xC3\x83\xC2\xA9"},
        {"0xE9 without charset", "\xE9", "text/html", "\xC3\xA9"},
        {"no content type", "\xE9", "", "\xC3\xA9"},
        {"unknown charset", "\xE9", "text/plain; charset=x-no-such-set", "\xC3\xA9"},
        {"iconv option refused", "\xE9", "text/plain; charset=UTF-8//IGNORE", "\xC3\xA9"},
        {"latin1 by name", "\xE9", "text/plain; charset=iso-8859-1", "\xC3\xA9"},
        {"windows-1252 euro", "\x80", "text/plain; charset=windows-1252", "\xE2\x82\xAC"},
        {"iso-8859-15 euro", "\xA4", "text/plain; charset=ISO-8859-15", "\xE2\x82\xAC"},
        {"koi8-r", "\xC1", "text/plain; charset=koi8-r", "\xD0\xB0"},
        {"utf-16le", std::string("h\0i\0", 4), "text/plain; charset=UTF-16LE", "hi"},
        {"utf-16 with LE BOM kept", std::string("\xFF\xFEh\0", 4), "text/plain; charset=utf-16",
         "\xEF\xBB\xBFh"},
        {"utf-16 with BE BOM kept", std::string("\xFE\xFF\0h", 4), "text/plain; charset=utf-16",
         "\xEF\xBB\xBFh"},
        {"utf-8 BOM kept", "\xEF\xBB\xBFok", "text/plain; charset=utf-8", "\xEF\xBB\xBFok"},
        {"malformed utf-8",
         "a\xFF"
         "b",
         "text/plain; charset=utf-8",
         "a\xEF\xBF\xBD"
         "b"},
        {"cut utf-8", "a\xC3", "text/plain; charset=utf-8", "a\xEF\xBF\xBD"},
        {"line breaks kept", "203.0.113.7\r\n", "text/plain; charset=us-ascii", "203.0.113.7\r\n"},
        {"empty", "", "text/plain; charset=utf-8", ""},
        {"nul byte", std::string("a\0b", 3), "text/plain", std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeBody(c.body, c.contentType), c.text) << c.name;
    }
}

TEST(DecodeBody, LargeBodyAcrossConversionBuffers) {
    std::string body;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        body += "\xE9";
        expected += "\xC3\xA9";
    }
    EXPECT_EQ(DecodeBody(body, "text/plain; charset=windows-1252"), expected);
}

}  // namespace
}  // namespace dyndesk::net
