#include "platform/net/basic_auth.h"

#include <gtest/gtest.h>

namespace dyndesk::net {
namespace {

TEST(Base64Encode, Rfc4648Vectors) {
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
    EXPECT_EQ(Base64Encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Base64Encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
    EXPECT_EQ(Base64Encode(std::string(60, 'a')).find('\n'), std::string::npos);
}

TEST(Utf8ToLatin1, Table) {
    EXPECT_EQ(Utf8ToLatin1("abc"), "abc");
    EXPECT_EQ(Utf8ToLatin1("\xC3\xA9"), "\xE9");
    EXPECT_EQ(Utf8ToLatin1("\xC3\xBF"), "\xFF");
    EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC"), "?");      // the euro sign is not in ISO-8859-1
    EXPECT_EQ(Utf8ToLatin1("\xF0\x9F\x98\x80"), "?");  // nor an emoji
    EXPECT_EQ(Utf8ToLatin1("\xE9"), "?");              // a malformed byte
    EXPECT_EQ(Utf8ToLatin1("a\xC3"), "a?");            // cut short
}

TEST(BasicAuthorizationValue, Table) {
    const struct {
        const char* user;
        const char* password;
        const char* value;
    } cases[] = {
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"user", "pass", "Basic dXNlcjpwYXNz"},
        {"user", "pass ", "Basic dXNlcjpwYXNz"},                // trailing blank dropped
        {" \tuser\r\n", "\x01pass\x1F", "Basic dXNlcjpwYXNz"},  // controls at both ends
        {"us er", "pa ss", "Basic dXMgZXI6cGEgc3M="},           // inner blanks kept
        {"", "", "Basic Og=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BasicAuthorizationValue(c.user, c.password), c.value)
            << c.user << ":" << c.password;
    }
    // ISO-8859-1 bytes, one per character: "j\u00e9r\u00f4me:mot" -> 6A E9 72 F4 6D 65 3A 6D 6F 74.
    EXPECT_EQ(BasicAuthorizationValue("j\xC3\xA9r\xC3\xB4me", "mot"), "Basic auly9G1lOm1vdA==");
}

}  // namespace
}  // namespace dyndesk::net
