// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/url.h"

#include <gtest/gtest.h>

namespace dyndesk::net {
namespace {

// One accepted URL and the parts expected from it. hostHeader is the Host value to send and target
// is the request target.
struct UrlCase {
    const char* text;
    bool tls;
    const char* host;
    bool ipv6;
    int port;
    const char* hostHeader;
    const char* target;
};

// The scheme matches without regard to case, while the host keeps its case. The port defaults to
// 443 for https and 80 for http. hostHeader drops the port exactly when it equals that scheme's
// default: https on 80 gives "h:80", http on 80 gives "h". A zero-padded port ("h:080") is 80, and
// an empty one takes the default. A missing path becomes "/" and a bare query gets "/" put before
// it. The fragment is dropped. A bracketed IPv6 host loses its brackets in host but keeps them in
// hostHeader.
TEST(ParseUrl, Accepts) {
    // Non-ASCII bytes in the path come out percent-encoded one byte at a time. The dotted hosts
    // are four decimal parts of 0 to 255, or names that only contain digits, dots or "0x", so each
    // must parse as an ordinary host.
    const UrlCase cases[] = {
        {"https://example.com/utils/getip.php", true, "example.com", false, 443, "example.com",
         "/utils/getip.php"},
        {"http://example.com", false, "example.com", false, 80, "example.com", "/"},
        {"HTTP://Example.com/a?b=c", false, "Example.com", false, 80, "Example.com", "/a?b=c"},
        {"HtTpS://h:443/x", true, "h", false, 443, "h", "/x"},
        {"https://h:80/x", true, "h", false, 80, "h:80", "/x"},
        {"http://h:80/x", false, "h", false, 80, "h", "/x"},
        {"http://h:8245/nic/update?a=1", false, "h", false, 8245, "h:8245", "/nic/update?a=1"},
        {"http://h:080/", false, "h", false, 80, "h", "/"},
        {"http://h:/p", false, "h", false, 80, "h", "/p"},
        {"http://h?q=1", false, "h", false, 80, "h", "/?q=1"},
        {"http://h/p#frag", false, "h", false, 80, "h", "/p"},
        {"https://127.0.0.1:8443/", true, "127.0.0.1", false, 8443, "127.0.0.1:8443", "/"},
        {"https://[::1]:8443/x", true, "::1", true, 8443, "[::1]:8443", "/x"},
        {"https://[::1]/x", true, "::1", true, 443, "[::1]", "/x"},
        {"http://h/base/nic/update?x", false, "h", false, 80, "h", "/base/nic/update?x"},
        {"http://h/caf\xC3\xA9", false, "h", false, 80, "h", "/caf%C3%A9"},
        // Names and addresses near the forms that the resolver would read as another address.
        {"http://203.0.113.7/", false, "203.0.113.7", false, 80, "203.0.113.7", "/"},
        {"http://10.0.0.255/", false, "10.0.0.255", false, 80, "10.0.0.255", "/"},
        {"http://0.0.0.0/", false, "0.0.0.0", false, 80, "0.0.0.0", "/"},
        // The longest dotted addresses: fifteen characters.
        {"https://255.255.255.255/", true, "255.255.255.255", false, 443, "255.255.255.255", "/"},
        {"https://185.199.108.153:8443/ip", true, "185.199.108.153", false, 8443,
         "185.199.108.153:8443", "/ip"},
        {"http://127.0.0.1.example/", false, "127.0.0.1.example", false, 80, "127.0.0.1.example",
         "/"},
        {"http://1e100.net/", false, "1e100.net", false, 80, "1e100.net", "/"},
        {"http://0x7f.example/", false, "0x7f.example", false, 80, "0x7f.example", "/"},
        {"http://dyn-127-1.example/", false, "dyn-127-1.example", false, 80, "dyn-127-1.example",
         "/"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.text);
        const UrlParse p = ParseUrl(c.text);
        ASSERT_TRUE(p.url) << p.error;
        EXPECT_EQ(p.url->tls, c.tls);
        EXPECT_EQ(p.url->host, c.host);
        EXPECT_EQ(p.url->ipv6Literal, c.ipv6);
        EXPECT_EQ(p.url->port, c.port);
        EXPECT_EQ(p.url->hostHeader, c.hostHeader);
        EXPECT_EQ(p.url->target, c.target);
    }
}

// Such hosts are refused, and the message quotes the host as written.
TEST(ParseUrl, RefusesAddressesThatTheResolverReadsOtherwise) {
    // Each is an IPv4 address to getaddrinfo (inet_aton's forms), but not four decimal numbers.
    const char* const hosts[] = {
        "0177.0.0.1",    // octal part: 127.0.0.1
        "127.1",         // two parts
        "127.0.1",       // three parts
        "0x7f.1",        // hexadecimal
        "0X7F.0.0.1",    //
        "2130706433",    // one number
        "0x7f000001",    //
        "017700000001",  // one octal number
        "010.0.0.1",     // a leading zero is octal: 8.0.0.1
        "1.2.3.0x4",     //
        "0",             //
    };
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        // The port is valid, so the refusal can only come from the host's form.
        const UrlParse p = ParseUrl(std::string("https://") + host + ":48011/");
        EXPECT_FALSE(p.url);
        EXPECT_EQ(p.error, std::string("The URL's host \"") + host +
                               "\" is an IPv4 address not written as four decimal numbers.");
    }
}

// Each must fail with a non-empty error. The causes are a missing or other scheme, an empty host,
// a blank or control character anywhere, a port that is not a number from 1 to 65535, user
// information, a malformed or unbracketed IPv6 address, non-ASCII in the host, or a second colon.
TEST(ParseUrl, Refuses) {
    const char* const cases[] = {
        "example.com/x",           // no scheme
        "ftp://example.com/",      // other scheme
        "http://",                 // no host
        "http://:8080/",           // no host
        "http://exa mple.com/",    // blank
        "http://example.com/a b",  // blank in the path
        "http://example.com\r\nX-Injected: 1/",
        "http://example.com\t/",
        "http://ex\x7F"
        "ample/",
        "http://h:port/",   // port not a number
        "http://h:65536/",  // out of range
        "http://h:0/",
        "http://user:pw@h/",  // user information
        "http://[::1/",       // unclosed bracket
        "http://[nothex]/",
        "http://[::1]x/",
        "http://::1/",        // IPv6 without brackets
        "http://h\xC3\xA9/",  // non-ASCII host
        "http://a:1:2/",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const UrlParse p = ParseUrl(c);
        EXPECT_FALSE(p.url);
        EXPECT_FALSE(p.error.empty());
    }
}

// The error for a control character must contain no newline, so the raw URL with its line break is
// not copied into the message.
TEST(ParseUrl, ControlCharacterMessageDoesNotEchoTheUrl) {
    const UrlParse p = ParseUrl("http://h\r\nX: y/");
    ASSERT_FALSE(p.url);
    EXPECT_EQ(p.error.find('\n'), std::string::npos);
}

// Only four dot-separated decimal parts of 0 to 255 without leading zeros count. So 256 and "0255"
// fail, as do three parts, a trailing name, an IPv6 literal and the empty string.
TEST(IsIpv4Literal, Table) {
    EXPECT_TRUE(IsIpv4Literal("127.0.0.1"));
    EXPECT_TRUE(IsIpv4Literal("203.0.113.7"));
    EXPECT_TRUE(IsIpv4Literal("185.199.108.153"));
    EXPECT_TRUE(IsIpv4Literal("255.255.255.255"));
    EXPECT_FALSE(IsIpv4Literal("255.255.255.256"));
    EXPECT_FALSE(IsIpv4Literal("0255.255.255.255"));
    EXPECT_FALSE(IsIpv4Literal("localhost"));
    EXPECT_FALSE(IsIpv4Literal("1.2.3"));
    EXPECT_FALSE(IsIpv4Literal("::1"));
    EXPECT_FALSE(IsIpv4Literal(""));
    EXPECT_FALSE(IsIpv4Literal("1.2.3.4.example"));
}

}  // namespace
}  // namespace dyndesk::net
