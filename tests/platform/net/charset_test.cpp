// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/charset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

TEST(DecodeBody, NamesOnTheListDecodeInAnyLetterCase) {
    const struct {
        const char* charset;
        std::string body;
        std::string text;
    } cases[] = {
        {"utf8", "\xC3\xA9", "\xC3\xA9"},
        {"CSUTF8", "\xC3\xA9", "\xC3\xA9"},
        {"utf-16be", std::string("\0h", 2), "h"},
        {"UTF-32LE", std::string("h\0\0\0", 4), "h"},
        {"utf-32", std::string("\0\0\0h", 4), "h"},
        {"ANSI_X3.4-1968", "ok", "ok"},
        {"us", "ok", "ok"},
        {"Latin1", "\xE9", "\xC3\xA9"},
        {"iso-8859-2", "\xB1", "\xC4\x85"},         // a with ogonek
        {"ISO_8859-5:1988", "\xB0", "\xD0\x90"},    // Cyrillic A
        {"greek", "\xE1", "\xCE\xB1"},              // alpha
        {"ISO-8859-11", "\xA1", "\xE0\xB8\x81"},    // Thai ko kai
        {"iso-8859-16", "\xA4", "\xE2\x82\xAC"},    // euro
        {"Windows-1250", "\x8A", "\xC5\xA0"},       // S with caron
        {"WINDOWS-1251", "\xC0", "\xD0\x90"},       // Cyrillic A
        {"cswindows1258", "\x80", "\xE2\x82\xAC"},  // euro
        {"koi8-u", "\xA4", "\xD1\x94"},             // Ukrainian ie
        {"CSKOI8R", "\xC1", "\xD0\xB0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeBody(c.body, std::string("text/plain; charset=") + c.charset), c.text)
            << c.charset;
    }
}

// Charsets that glibc could decode but that are not on the list: the body reads as ISO-8859-1.
constexpr const char* kNotRecognised[] = {
    "IBM037", "ISO-2022-JP", "EUC-JP", "ISO-8859-12",    "UTF-7",   "Shift_JIS",    "GB18030",
    "BIG5",   "CP932",       "UCS-2",  "UTF-16//IGNORE", "KOI8-RU", "windows-1259", "ISO-8859-17",
};

TEST(DecodeBody, NamesOffTheListReadAsIso88591) {
    for (const char* charset : kNotRecognised) {
        EXPECT_FALSE(RecognisedCharset(charset)) << charset;
        EXPECT_EQ(DecodeBody("\xC1\xE9", std::string("text/plain; charset=") + charset),
                  "\xC3\x81\xC3\xA9")
            << charset;
    }
}

// True when the process has mapped a converter module (or glibc's converter cache).
bool ConverterLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("gconv/") != std::string::npos) return true;
    }
    return false;
}

TEST(DecodeBodyDeathTest, NoConverterIsLoadedForANameOffTheList) {
    // In a fresh process (the death test runs the test binary anew), so that no converter that
    // an earlier test used is mapped already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (ConverterLoaded()) std::_Exit(2);
            for (const char* charset : kNotRecognised) {
                DecodeBody("\xC1", std::string("text/plain; charset=") + charset);
            }
            std::_Exit(ConverterLoaded() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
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

// The bound that the window puts on a service's result rests on this: no body decodes to more
// than kMaxDecodedBytesPerByte bytes for each of its own, in any charset, malformed or not.
TEST(DecodeBody, NoCharsetGrowsABodyPastTheBound) {
    const char* charsets[] = {"utf-8",        "utf-16",       "utf-16be",     "utf-16le",
                              "utf-32",       "utf-32be",     "utf-32le",     "us-ascii",
                              "iso-8859-1",   "iso-8859-2",   "iso-8859-5",   "iso-8859-6",
                              "iso-8859-7",   "iso-8859-8",   "iso-8859-11",  "iso-8859-16",
                              "windows-1250", "windows-1252", "windows-1255", "windows-1256",
                              "windows-1258", "koi8-r",       "koi8-u",       "x-unknown"};
    std::vector<std::string> bodies;
    for (int byte = 0; byte < 256; ++byte) bodies.emplace_back(1, static_cast<char>(byte));
    std::string every;
    for (int byte = 255; byte >= 0; --byte) every += static_cast<char>(byte);
    bodies.push_back(every);
    // Lone and paired surrogates, a byte order mark cut short, the largest code points.
    bodies.emplace_back("\xD8\x00\xDC\x00\xD8\x00\xFF", 7);
    bodies.emplace_back("\xFF\xFE\x00", 3);
    bodies.emplace_back("\x00\x10\xFF\xFF\x00\x00\xFF\xFF\xE2\x82", 10);
    std::mt19937 random(28);
    for (int i = 0; i < 200; ++i) {
        std::string body(1 + random() % 16, '\0');
        for (char& c : body) c = static_cast<char>(random());
        bodies.push_back(body);
    }
    for (const char* charset : charsets) {
        const std::string contentType = std::string("text/plain; charset=") + charset;
        for (const std::string& body : bodies) {
            EXPECT_LE(DecodeBody(body, contentType).size(), body.size() * kMaxDecodedBytesPerByte)
                << charset << ", " << body.size() << " bytes";
        }
    }
}

}  // namespace
}  // namespace dyndesk::net
