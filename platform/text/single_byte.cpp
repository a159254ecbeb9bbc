// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/text/single_byte.h"

#include "platform/text/utf8.h"

namespace dyndesk::text {
namespace {

// Code points of the Windows-1252 bytes 0x80 to 0x9F; the unassigned ones keep their own number.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t Cp1252CodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
    return byte;
}

char Cp1252Byte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
    }
    return '?';
}

char Latin1Byte(char32_t cp) {
    return cp <= 0xFF ? static_cast<char>(cp) : '?';
}

// UTF-8 text to bytes, one per character, through `byteOf`; "?" for each byte of a malformed
// sequence.
template <typename ByteOf>
std::string EncodeSingleByte(std::string_view utf8, ByteOf byteOf) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(utf8, pos, cp);
        if (length == 0) {
            out += '?';
            ++pos;
        } else {
            out += byteOf(cp);
            pos += length;
        }
    }
    return out;
}

template <typename CodePointOf>
std::string DecodeSingleByte(std::string_view bytes, CodePointOf codePointOf) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) AppendUtf8(out, codePointOf(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string Utf8ToCp1252(std::string_view utf8) {
    return EncodeSingleByte(utf8, Cp1252Byte);
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    return DecodeSingleByte(bytes, Cp1252CodePoint);
}

std::string Utf8ToLatin1(std::string_view utf8) {
    return EncodeSingleByte(utf8, Latin1Byte);
}

std::string Latin1ToUtf8(std::string_view bytes) {
    return DecodeSingleByte(bytes, [](unsigned char byte) { return char32_t{byte}; });
}

}  // namespace dyndesk::text
