/*
 * Checks PercentEncode two ways. A table of chosen inputs (empty, unreserved runs, reserved
 * punctuation, blanks, multi-byte UTF-8, control and high bytes) pins their exact encodings. A
 * sweep over all 256 one-byte strings expects letters, digits and "-._~" unchanged, and every
 * other byte as "%" plus two uppercase hex digits.
 */
#include "update/percent_encoding.h"

#include <gtest/gtest.h>

namespace dyndesk::update {
namespace {

TEST(PercentEncode, Table) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"www.example.com", "www.example.com"},
        {"203.0.113.7", "203.0.113.7"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a&b", "a%26b"},
        {"a b", "a%20b"},
        {"   ", "%20%20%20"},
        {"a=b?c/d#e+f%g", "a%3Db%3Fc%2Fd%23e%2Bf%25g"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"\r\n\t", "%0D%0A%09"},
        {"\x7F\xFF", "%7F%FF"},
        {"::1", "%3A%3A1"},
    };
    for (const auto& c : cases) {
        // The input is streamed after the check so that a failing row names itself.
        EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
    }
}

TEST(PercentEncode, EveryByte) {
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        const std::string out = PercentEncode(in);
        const bool unreserved = std::isalnum(b) || b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            EXPECT_EQ(out, in);
        } else {
            char expected[4];
            // "%%" writes a literal percent sign, and the 4-byte buffer holds the three characters
            // plus the terminator; for example b = 10 gives "%0A" and b = 255 gives "%FF".
            std::snprintf(expected, sizeof expected, "%%%02X", b);
            EXPECT_EQ(out, expected);
        }
    }
}

}  // namespace
}  // namespace dyndesk::update
