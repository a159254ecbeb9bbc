// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/text/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dyndesk::text::Base64DecodeLenient;
using dyndesk::text::Base64Encode;

TEST(Base64Encode, FollowsRfc4648OnOneLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
        {"\xFB\xFF\xBF", "+/+/"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(bytes), text);
        EXPECT_EQ(Base64DecodeLenient(text), bytes);
    }
    const std::string encoded = Base64Encode(std::string(3000, '\x5A'));
    EXPECT_EQ(encoded.size(), 4000u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

TEST(Base64DecodeLenient, SkipsCharactersOutsideTheAlphabet) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v\r\nYmFy", "foobar"},
        {" Z m 9 v ", "foo"},
        {"Zm9v-_.*YmFy", "foobar"},  // the URL-safe digits are not this alphabet's
        {"Z\xC3\xA9m9v", "foo"},     // nor is any byte above ASCII
        {"Zg==Zm8=", "ffo"},         // groups stand on their own
        {"Zm=v", "f`/"},             // "=" in the third place alone counts as zero
        {"Zm9", "fo"},               // a cut last group
        {"Zm", "f"},
        {"Z", ""},
        {"!!!!", ""},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(Base64DecodeLenient(text), bytes) << text;
    }
}

}  // namespace
