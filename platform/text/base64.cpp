// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/text/base64.h"

#include <array>
#include <cstdint>

namespace dyndesk::text {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The skip and pad markers are negative so that they never clash with the digit values 0 to 63.
constexpr int kSkip = -1;
constexpr int kPad = -2;

// The table is built at compile time. Each byte maps to kSkip except the 64 alphabet characters
// and '='.
constexpr std::array<int, 256> MakeDigits() {
    std::array<int, 256> digits{};
    for (int& d : digits) d = kSkip;
    for (int i = 0; i < 64; ++i) digits[static_cast<unsigned char>(kAlphabet[i])] = i;
    digits['='] = kPad;
    return digits;
}
constexpr std::array<int, 256> kDigits = MakeDigits();

// Appends the bytes of one group of four digits (pads as -2).
void AppendGroup(std::string& out, const int (&group)[4]) {
    uint32_t value = 0;
    // Pads count as zero digits in the 24-bit group. For example, "TWE=" gives 19, 22, 4, 0, so
    // the value is 0x4D6100, which yields "Ma".
    for (int d : group) value = (value << 6) | static_cast<uint32_t>(d < 0 ? 0 : d);
    size_t count = 3;
    // Only positions 2 and 3 decide the byte count, so an '=' earlier in a group is just a zero
    // digit.
    if (group[3] == kPad) count = group[2] == kPad ? 1 : 2;
    out += static_cast<char>((value >> 16) & 0xFF);
    if (count >= 2) out += static_cast<char>((value >> 8) & 0xFF);
    if (count == 3) out += static_cast<char>(value & 0xFF);
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // This is the exact output size. For example, 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte, such as 'M' (0x4D), gives 0x4D0000, which becomes "TQ==". Two
        // leftover bytes keep a third digit and a single '='.
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64DecodeLenient(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    int group[4] = {0, 0, 0, 0};
    int filled = 0;
    for (char c : text) {
        const int d = kDigits[static_cast<unsigned char>(c)];
        if (d == kSkip) continue;
        group[filled++] = d;
        if (filled == 4) {
            AppendGroup(out, group);
            filled = 0;
        }
    }
    // A lone leftover digit holds only 6 bits, too few for a byte, so it is dropped. Two or three
    // digits are padded to a full group.
    if (filled >= 2) {
        for (int i = filled; i < 4; ++i) group[i] = kPad;
        AppendGroup(out, group);
    }
    return out;
}

}  // namespace dyndesk::text
