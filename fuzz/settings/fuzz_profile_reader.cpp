// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/profile/private_profile.h"

// Input: section NUL key NUL value NUL file content. Reading any content must give a value of at
// most 2047 bytes on one line; a write must add at most four lines, read back as written when
// the names and the value are of the kind the program writes, and change no other key.
namespace {

using dyndesk::platform::ProfileValueOf;
using dyndesk::platform::ProfileWithValue;

std::string_view NextField(std::string_view& rest, std::string_view fallback) {
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) return fallback;
    const std::string_view field = rest.substr(0, nul);
    rest.remove_prefix(nul + 1);
    return field;
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '-';
    });
}

bool ReadsBackAsWritten(std::string_view value) {
    if (value.size() >= dyndesk::platform::kProfileValueRoom) return false;
    if (value.find_first_of("\r\n") != std::string_view::npos) return false;
    if (value.empty()) return true;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (blank(value.front()) || blank(value.back())) return false;
    return !(value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

size_t Lines(std::string_view text) {
    return std::count(text.begin(), text.end(), '\n');
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view section = NextField(rest, "OVH");
    const std::string_view key = NextField(rest, "Password");
    const std::string_view value = NextField(rest, "v");
    const std::string_view content = rest;

    const std::string read = ProfileValueOf(content, section, key, "");
    Check(read.size() < dyndesk::platform::kProfileValueRoom);
    Check(read.find('\n') == std::string::npos);

    const std::string after = ProfileWithValue(content, section, key, value);
    Check(Lines(after) <= Lines(content) + 4);
    if (!IsPlainName(section) || !IsPlainName(key)) return 0;
    if (ReadsBackAsWritten(value)) Check(ProfileValueOf(after, section, key, "") == value);

    const std::array<std::pair<std::string_view, std::string_view>, 4> others = {
        {{section, "Other"}, {"OVH", "ServerName"}, {"EURODNS", "Password"}, {"x", key}}};
    for (const auto& [otherSection, otherKey] : others) {
        std::string a(otherSection), b(section), c(otherKey), d(key);
        for (std::string* s : {&a, &b, &c, &d}) {
            for (char& ch : *s)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        if (a == b && c == d) continue;
        Check(ProfileValueOf(after, otherSection, otherKey, "") ==
              ProfileValueOf(content, otherSection, otherKey, ""));
    }
    return 0;
}
