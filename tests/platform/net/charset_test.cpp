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

// Each converter of the list with a body that it decodes otherwise than every other converter
// does, and every name that stands for it: a name handed to a neighbour's converter (cp1252 to
// CP1251 reads 0xE9 as "й") fails its row. UTF-16 and UTF-32 read a body without a byte order
// mark as big-endian and one with a little-endian mark as little-endian, so no one body tells
// them from both of their neighbours: they have a second.
struct ConverterRow {
    const char* converter;
    std::string body;
    std::string text;
    std::vector<const char*> names;
    std::string secondBody = {};  // none when empty
    std::string secondText = {};
};

const std::vector<ConverterRow>& ConverterRows() {
    static const std::vector<ConverterRow> rows = {
        {"UTF-8", "\xC3\xA9", "\xC3\xA9", {"UTF-8", "UTF8", "csUTF8"}},
        // Without a byte order mark UTF-16 is big-endian; a little-endian mark turns it round.
        {"UTF-16",
         std::string("\xFF\xFEh\0", 4),
         "\xEF\xBB\xBFh",
         {"UTF-16", "csUTF16"},
         std::string("\0h", 2),
         "h"},
        {"UTF-16BE", std::string("\xFF\xFE\0h", 4), "\xEF\xBF\xBEh", {"UTF-16BE", "csUTF16BE"}},
        {"UTF-16LE", std::string("h\0", 2), "h", {"UTF-16LE", "csUTF16LE"}},
        {"UTF-32",
         std::string("\xFF\xFE\0\0h\0\0\0", 8),
         "\xEF\xBB\xBFh",
         {"UTF-32", "csUTF32"},
         std::string("\0\0\0h", 4),
         "h"},
        // A little-endian mark is no mark to UTF-32BE: units out of range, then U+6800, then a
        // cut unit, each byte that cannot start a unit a replacement character.
        {"UTF-32BE",
         std::string("\xFF\xFE\0\0h\0\0\0", 8),
         "\xEF\xBF\xBD\xEF\xBF\xBD\xE6\xA0\x80\xEF\xBF\xBD\xEF\xBF\xBD",
         {"UTF-32BE", "csUTF32BE"}},
        {"UTF-32LE", std::string("h\0\0\0", 4), "h", {"UTF-32LE", "csUTF32LE"}},
        {"ASCII",
         "a\xC3\xA9z",
         "a\xEF\xBF\xBD\xEF\xBF\xBDz",
         {"US-ASCII", "ASCII", "us", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ISO646-US",
          "ISO_646.irv:1991", "iso-ir-6", "IBM367", "cp367", "csASCII"}},
        {"ISO-8859-1",
         "\x80\xA4\xD0",
         "\xC2\x80\xC2\xA4\xC3\x90",
         {"ISO-8859-1", "ISO_8859-1", "ISO_8859-1:1987", "iso-ir-100", "latin1", "l1", "IBM819",
          "CP819", "csISOLatin1"}},
        {"ISO-8859-2",
         "\xA5",
         "\xC4\xBD",  // L with caron
         {"ISO-8859-2", "ISO_8859-2", "ISO_8859-2:1987", "iso-ir-101", "latin2", "l2",
          "csISOLatin2"}},
        {"ISO-8859-3",
         "\xA1",
         "\xC4\xA6",  // H with stroke
         {"ISO-8859-3", "ISO_8859-3", "ISO_8859-3:1988", "iso-ir-109", "latin3", "l3",
          "csISOLatin3"}},
        {"ISO-8859-4",
         "\xA2",
         "\xC4\xB8",  // kra
         {"ISO-8859-4", "ISO_8859-4", "ISO_8859-4:1988", "iso-ir-110", "latin4", "l4",
          "csISOLatin4"}},
        {"ISO-8859-5",
         "\xA1",
         "\xD0\x81",  // Cyrillic Io
         {"ISO-8859-5", "ISO_8859-5", "ISO_8859-5:1988", "iso-ir-144", "cyrillic",
          "csISOLatinCyrillic"}},
        {"ISO-8859-6",
         "\xAC",
         "\xD8\x8C",  // Arabic comma
         {"ISO-8859-6", "ISO_8859-6", "ISO_8859-6:1987", "iso-ir-127", "ECMA-114", "ASMO-708",
          "arabic", "csISOLatinArabic"}},
        {"ISO-8859-7",
         "\xA1",
         "\xE2\x80\x98",  // left single quotation mark
         {"ISO-8859-7", "ISO_8859-7", "ISO_8859-7:1987", "iso-ir-126", "ELOT_928", "ECMA-118",
          "greek", "greek8", "csISOLatinGreek"}},
        {"ISO-8859-8",
         "\xDF",
         "\xE2\x80\x97",  // double low line
         {"ISO-8859-8", "ISO_8859-8", "ISO_8859-8:1988", "iso-ir-138", "hebrew",
          "csISOLatinHebrew"}},
        {"ISO-8859-9",
         "\x80\xD0",
         "\xC2\x80\xC4\x9E",  // G with breve
         {"ISO-8859-9", "ISO_8859-9", "ISO_8859-9:1989", "iso-ir-148", "latin5", "l5",
          "csISOLatin5"}},
        {"ISO-8859-10",
         "\xA2",
         "\xC4\x92",  // E with macron
         {"ISO-8859-10", "ISO_8859-10:1992", "iso-ir-157", "latin6", "l6", "csISOLatin6"}},
        {"ISO-8859-11", "\xA1", "\xE0\xB8\x81", {"ISO-8859-11"}},  // Thai ko kai
        {"ISO-8859-13",
         "\xA1",
         "\xE2\x80\x9D",  // right double quotation mark
         {"ISO-8859-13", "csISO885913"}},
        {"ISO-8859-14",
         "\xA1",
         "\xE1\xB8\x82",  // B with dot above
         {"ISO-8859-14", "ISO_8859-14", "ISO_8859-14:1998", "iso-ir-199", "iso-celtic", "latin8",
          "l8", "csISO885914"}},
        {"ISO-8859-15",
         "\xA1\xA4",
         "\xC2\xA1\xE2\x82\xAC",  // inverted exclamation mark, euro
         {"ISO-8859-15", "ISO_8859-15", "Latin-9", "csISO885915"}},
        {"ISO-8859-16",
         "\xA2",
         "\xC4\x85",  // a with ogonek
         {"ISO-8859-16", "ISO_8859-16", "ISO_8859-16:2001", "iso-ir-226", "latin10", "l10",
          "csISO885916"}},
        {"CP1250",
         "\x8C",
         "\xC5\x9A",  // S with acute
         {"windows-1250", "cswindows1250", "cp1250"}},
        {"CP1251", "\x80", "\xD0\x82", {"windows-1251", "cswindows1251", "cp1251"}},  // Dje
        {"CP1252",
         "\xE9\x80\xD0",
         "\xC3\xA9\xE2\x82\xAC\xC3\x90",  // e acute, euro, eth
         {"windows-1252", "cswindows1252", "cp1252"}},
        {"CP1253", "\xA1", "\xCE\x85", {"windows-1253", "cswindows1253", "cp1253"}},  // dialytika
        {"CP1254",
         "\x80\xD0",
         "\xE2\x82\xAC\xC4\x9E",  // euro, G with breve
         {"windows-1254", "cswindows1254", "cp1254"}},
        {"CP1255", "\xA4", "\xE2\x82\xAA", {"windows-1255", "cswindows1255", "cp1255"}},  // sheqel
        {"CP1256", "\x81", "\xD9\xBE", {"windows-1256", "cswindows1256", "cp1256"}},      // peh
        {"CP1257", "\x8D", "\xC2\xA8", {"windows-1257", "cswindows1257", "cp1257"}},  // diaeresis
        {"CP1258", "\xFE", "\xE2\x82\xAB", {"windows-1258", "cswindows1258", "cp1258"}},  // dong
        {"KOI8-R", "\xA4", "\xE2\x95\x93", {"KOI8-R", "csKOI8R"}},  // box drawing
        {"KOI8-U", "\xA4", "\xD1\x94", {"KOI8-U", "csKOI8U"}},      // Ukrainian ie
    };
    return rows;
}

std::string DecodeAs(const std::string& body, const char* charset) {
    return DecodeBody(body, std::string("text/plain; charset=") + charset);
}

TEST(DecodeBody, EveryNameOnTheListReachesItsOwnConverter) {
    for (const ConverterRow& row : ConverterRows()) {
        for (const char* name : row.names) {
            SCOPED_TRACE(std::string(name) + " (" + row.converter + ")");
            EXPECT_EQ(DecodeAs(row.body, name), row.text);
            if (!row.secondBody.empty()) {
                EXPECT_EQ(DecodeAs(row.secondBody, name), row.secondText);
            }
        }
    }
}

// The rows' bodies do tell the converters apart: under any other converter one of them reads
// otherwise.
TEST(DecodeBody, EachConvertersBodiesReadOtherwiseUnderEveryOtherConverter) {
    for (const ConverterRow& row : ConverterRows()) {
        for (const ConverterRow& other : ConverterRows()) {
            if (&other == &row) continue;
            const char* name = other.names.front();
            const bool apart =
                DecodeAs(row.body, name) != row.text ||
                (!row.secondBody.empty() && DecodeAs(row.secondBody, name) != row.secondText);
            EXPECT_TRUE(apart) << row.converter << "'s bodies under " << other.converter;
        }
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
