// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "watch/is_ip.h"

#include <optional>

#include "platform/text/ascii.h"

namespace dyndesk::watch {
namespace {

constexpr int kFieldCount = 4;
constexpr long kMaxOctet = 255;

int DigitValue(char c, int base) {
    const int v = dyndesk::text::HexDigitValue(c);
    return v < base ? v : -1;
}

// Value of one or more digits of `base`; nothing when a character is not such a digit. Values
// above 255 are clamped so that long inputs cannot overflow; they are invalid all the same.
std::optional<long> ParseDigits(std::string_view s, int base) {
    if (s.empty()) return std::nullopt;
    long value = 0;
    for (char c : s) {
        int d = DigitValue(c, base);
        if (d < 0) return std::nullopt;
        value = value * base + d;
        if (value > kMaxOctet) value = kMaxOctet + 1;
    }
    return value;
}

std::optional<long> ParseUnsigned(std::string_view s) {
    if (auto decimal = ParseDigits(s, 10)) return decimal;
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (s.starts_with(prefix)) {
            if (auto hex = ParseDigits(s.substr(prefix.size()), 16)) return hex;
        }
    }
    return std::nullopt;
}

bool IsValidField(std::string_view field) {
    field = dyndesk::text::TrimSpaceAndC0Controls(field);
    bool negative = false;
    if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    auto value = ParseUnsigned(field);
    if (!value) return false;
    long signedValue = negative ? -*value : *value;
    return signedValue >= 0 && signedValue <= kMaxOctet;
}

// Takes the characters before the first "." of `rest` and removes them with that "."; takes all
// of `rest` when it holds no ".".
std::string_view CutField(std::string_view& rest) {
    auto dot = rest.find('.');
    std::string_view field = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    return field;
}

}  // namespace

bool IsIP(std::string_view text) {
    std::string_view rest = text;
    for (int i = 0; i < kFieldCount; ++i) {
        if (!IsValidField(CutField(rest))) return false;
    }
    return rest.empty();
}

}  // namespace dyndesk::watch
