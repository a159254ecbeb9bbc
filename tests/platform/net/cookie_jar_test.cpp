// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/cookie_jar.h"

#include <gtest/gtest.h>

namespace dyndesk::net {
namespace {

using Clock = std::chrono::system_clock;

// Turns a count of seconds since the epoch into a system_clock time, so each test pins "now"
// instead of reading the real clock.
Clock::time_point At(std::time_t t) {
    return Clock::from_time_t(t);
}

// Every string in the first table must parse to the same instant, and each malformed string must
// give an empty result.
TEST(ParseCookieDate, Table) {
    // 1994-11-06 08:49:37 UTC
    const std::time_t t = 784111777;
    // The accepted spellings are: the comma form with a weekday; the full weekday with dashes and
    // a two-digit year, where 94 must read as 1994; the asctime layout with the year last; and a
    // loose form with a lower-case month and a one-digit hour.
    const char* const same[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT",
        "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun Nov  6 08:49:37 1994",
        "6 nov 1994 8:49:37",
    };
    for (const char* text : same) {
        const auto d = ParseCookieDate(text);
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(Clock::to_time_t(*d), t) << text;
    }
    // The refusals are empty text, no date at all, day 32, hour 25, and a date with no time of
    // day.
    EXPECT_FALSE(ParseCookieDate(""));
    EXPECT_FALSE(ParseCookieDate("not a date"));
    EXPECT_FALSE(ParseCookieDate("Sun, 32 Nov 1994 08:49:37 GMT"));
    EXPECT_FALSE(ParseCookieDate("Sun, 06 Nov 1994 25:49:37 GMT"));
    EXPECT_FALSE(ParseCookieDate("Sun, 06 Nov 1994 GMT"));
    EXPECT_TRUE(ParseCookieDate("Fri, 31 Dec 9999 23:59:59 GMT"));  // far future, clamped
}

// A cookie without Domain is host-only. It goes back to the same host in any letter case and on
// any path under "/", and the query of the storing URL plays no part. It never goes to a subdomain
// or to another host.
TEST(CookieJar, HostOnlyCookieComesBackToTheSameHost) {
    CookieJar jar;
    const auto now = At(1700000000);
    jar.Store("session=abc; Path=/; HttpOnly", "dyn.example", "/nic/update?x=1", now);
    EXPECT_EQ(jar.HeaderFor("dyn.example", "/nic/update?y=2", false, now), "session=abc");
    EXPECT_EQ(jar.HeaderFor("DYN.example", "/other", false, now), "session=abc");
    EXPECT_EQ(jar.HeaderFor("sub.dyn.example", "/", false, now), "");
    EXPECT_EQ(jar.HeaderFor("other.example", "/", false, now), "");
}

// A leading dot on Domain is ignored, and the cookie then covers that domain and every name below
// it. A Domain that the storing host does not end in is dropped, which is why size() stays at one.
TEST(CookieJar, DomainAttribute) {
    CookieJar jar;
    const auto now = At(1700000000);
    jar.Store("a=1; Domain=.example.com", "www.example.com", "/", now);
    jar.Store("b=2; Domain=other.com", "www.example.com", "/", now);  // not ours: ignored
    EXPECT_EQ(jar.size(), 1u);
    EXPECT_EQ(jar.HeaderFor("example.com", "/", false, now), "a=1");
    EXPECT_EQ(jar.HeaderFor("x.www.example.com", "/", false, now), "a=1");
    // "badexample.com" ends in "example.com" but not at a dot boundary, so it must not match.
    EXPECT_EQ(jar.HeaderFor("badexample.com", "/", false, now), "");
}

TEST(CookieJar, IpHostsMatchOnlyThemselves) {
    CookieJar jar;
    const auto now = At(1700000000);
    jar.Store("a=1; Domain=0.0.1", "127.0.0.1", "/", now);
    EXPECT_EQ(jar.size(), 0u);
    jar.Store("b=2", "127.0.0.1", "/", now);
    EXPECT_EQ(jar.HeaderFor("127.0.0.1", "/", false, now), "b=2");
}

// Longer paths come first in the header, and cookies with equal paths keep their storing order, so
// "nic" and "deflt" (both "/nic") come before "root" ("/").
TEST(CookieJar, PathsAndOrder) {
    CookieJar jar;
    const auto now = At(1700000000);
    jar.Store("root=r; Path=/", "h", "/", now);
    jar.Store("nic=n; Path=/nic", "h", "/", now);
    // With no Path, the query is dropped and the storing path is cut at its last slash:
    // "/nic/update?q" gives "/nic".
    jar.Store("deflt=d", "h", "/nic/update?q", now);  // default path "/nic"
    jar.Store("deep=x; Path=/nic/update/more", "h", "/", now);
    EXPECT_EQ(jar.HeaderFor("h", "/nic/update?system=dyndns", false, now),
              "nic=n; deflt=d; root=r");
    // "/nicer" starts with "/nic", but the next character is not a slash, so only the root cookie
    // applies. "deep" never matches because its path is longer than any request path here.
    EXPECT_EQ(jar.HeaderFor("h", "/nicer", false, now), "root=r");
    EXPECT_EQ(jar.HeaderFor("h", "/", false, now), "root=r");
}

TEST(CookieJar, ReplaceAndExpire) {
    CookieJar jar;
    // Every time counts from 1700000000, long after the 1994 Expires used below, so that date
    // always lies in the past.
    const auto now = At(1700000000);
    jar.Store("a=1", "h", "/", now);
    jar.Store("b=2", "h", "/", now);
    jar.Store("a=3", "h", "/", now);  // replaces a, keeps its place
    EXPECT_EQ(jar.HeaderFor("h", "/", false, now), "a=3; b=2");
    // Max-Age=0 deletes the stored cookie of that name instead of storing an expired copy.
    jar.Store("a=gone; Max-Age=0", "h", "/", now);
    EXPECT_EQ(jar.HeaderFor("h", "/", false, now), "b=2");
    jar.Store("b=x; Expires=Sun, 06 Nov 1994 08:49:37 GMT", "h", "/", now);
    EXPECT_EQ(jar.HeaderFor("h", "/", false, now), "");
    jar.Store("c=1; Max-Age=60", "h", "/", now);
    // Max-Age=60 counts from the storing time: at +59 s the cookie is still live, and at +61 s it
    // is gone.
    EXPECT_EQ(jar.HeaderFor("h", "/", false, now + std::chrono::seconds(59)), "c=1");
    EXPECT_EQ(jar.HeaderFor("h", "/", false, now + std::chrono::seconds(61)), "");
    jar.Store("d=1; Max-Age=60; Expires=Sun, 06 Nov 1994 08:49:37 GMT", "h", "/", now);
    // When both attributes are present, the past Expires is overridden by Max-Age.
    EXPECT_EQ(jar.HeaderFor("h", "/", false, now), "c=1; d=1");  // Max-Age wins
    // This twenty-digit Max-Age is beyond the range of a 64-bit integer, yet the cookie must still
    // be kept and sent rather than refused or expired.
    jar.Store("e=1; Max-Age=99999999999999999999", "h", "/", now);
    EXPECT_EQ(jar.HeaderFor("h", "/", false, now), "c=1; d=1; e=1");
}

TEST(CookieJar, SecureOnlyOverTls) {
    CookieJar jar;
    const auto now = At(1700000000);
    jar.Store("s=1; Secure", "h", "/", now);
    // The fourth argument of HeaderFor says whether the request goes over TLS; when it is false, a
    // Secure cookie is left out.
    EXPECT_EQ(jar.HeaderFor("h", "/", false, now), "");
    EXPECT_EQ(jar.HeaderFor("h", "/", true, now), "s=1");
}

// A cookie goes back on a request line sent as ASCII: one that cannot is not kept at all.
TEST(CookieJar, KeepsOnlyWhatGoesBackAsPrintableAscii) {
    const auto now = At(1700000000);
    // Each case is one Set-Cookie line and the Cookie header the next request must carry; an empty
    // header means the line must be refused.
    struct Case {
        const char* name;
        std::string setCookie;
        const char* header;  // what the next request carries
    };
    // The refused lines are: no "=", an empty name, CR/LF, over 4096 bytes, any byte outside
    // printable ASCII in the name or value, a tab inside, DEL, and NUL. The kept lines have an
    // empty value, a blank inside, or blanks and tabs around the pair, which are trimmed.
    // Non-ASCII bytes in an attribute alone do no harm, since attributes are not sent back.
    const Case cases[] = {
        {"no equals sign", "novalue", ""},
        {"empty name", "=value", ""},
        {"header injection", "a=b\r\nX: y", ""},
        {"over 4096 bytes", std::string(5000, 'a') + "=1", ""},
        {"UTF-8 value", "lang=caf\xC3\xA9; Path=/; HttpOnly", ""},
        {"Latin-1 value", "lang=caf\xE9; Path=/", ""},
        {"UTF-8 name", "caf\xC3\xA9=1; Path=/", ""},
        {"no-break space inside", "a=1\xC2\xA0z", ""},
        {"tab inside", "a=1\t2", ""},
        {"DEL", "a=1\x7F", ""},
        {"NUL", std::string("a=1\0z", 5), ""},
        {"empty value", "empty=", "empty="},
        {"blank inside", "a=1 2", "a=1 2"},
        {"blanks and tabs around", " \ta=1\t ", "a=1"},
        {"every visible character", "v=!\"#$%&'()*+,-./:<=>?@[\\]^_`{|}~",
         "v=!\"#$%&'()*+,-./:<=>?@[\\]^_`{|}~"},
        {"UTF-8 in an attribute only", "a=1; Comment=caf\xC3\xA9", "a=1"},
    };
    for (const Case& c : cases) {
        CookieJar jar;
        jar.Store(c.setCookie, "h", "/", now);
        // An empty expected header means the line was refused, so the jar must hold nothing;
        // otherwise it must hold exactly one cookie.
        EXPECT_EQ(jar.size(), c.header[0] == '\0' ? 0u : 1u) << c.name;
        EXPECT_EQ(jar.HeaderFor("h", "/", false, now), c.header) << c.name;
    }
}

TEST(CookieJar, ARefusedCookieLeavesTheStoredOneOfItsNameAsItWas) {
    CookieJar jar;
    const auto now = At(1700000000);
    jar.Store("lang=en", "h", "/", now);
    // This line and the next are refused whole, so neither the new value nor the Max-Age=0
    // deletion reaches the stored "lang=en".
    jar.Store("lang=caf\xC3\xA9", "h", "/", now);
    jar.Store("lang=caf\xE9; Max-Age=0", "h", "/", now);
    EXPECT_EQ(jar.HeaderFor("h", "/", false, now), "lang=en");
}

TEST(CookieJar, BoundedCount) {
    CookieJar jar;
    const auto now = At(1700000000);
    // These are 500 distinct names from one host; the jar must drop some of them to stay at 64 or
    // fewer.
    for (int i = 0; i < 500; ++i) jar.Store("c" + std::to_string(i) + "=1", "h", "/", now);
    EXPECT_LE(jar.size(), 64u);
}

}  // namespace
}  // namespace dyndesk::net
