// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// ASCII predicates and comparisons. Bytes above 0x7F are never letters, digits, blanks or
// controls here, whatever the locale.

#include <string>
#include <string_view>

namespace dyndesk::text {

// True for an ASCII byte (below 0x80).
inline bool IsAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of a hexadecimal digit in either letter case, or -1.
inline int HexDigitValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True for a byte from 0x20 to 0x7E: a blank or a visible ASCII character.
inline bool IsPrintableAscii(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7E;
}

// True for a byte at or below 0x20: a blank or a C0 control character (DEL is not one).
inline bool IsSpaceOrC0Control(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// True for a blank or any ASCII control character: the C0 controls and DEL (0x7F).
inline bool IsSpaceOrAsciiControl(char c) {
    return IsSpaceOrC0Control(c) || c == 0x7F;
}

// `text` without its leading and trailing bytes at or below 0x20.
inline std::string_view TrimSpaceAndC0Controls(std::string_view text) {
    while (!text.empty() && IsSpaceOrC0Control(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpaceOrC0Control(text.back())) text.remove_suffix(1);
    return text;
}

// `text` without its leading and trailing blanks and horizontal tabs (HTTP's optional white
// space).
inline std::string_view TrimBlanksAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

inline char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

inline std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

// Equal but for the letter case of ASCII letters.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace dyndesk::text
