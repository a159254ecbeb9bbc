// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "update/update_request.h"

#include <gtest/gtest.h>

namespace dyndesk::update {
namespace {

// Each row gives ServerName, default scheme, domain and ip. A scheme written in ServerName, in any
// letter case, wins over the default and comes out lowercase. A path or a bracketed IPv6 host with
// port is kept in front of "/nic/update". Domain and ip are percent-encoded in the query.
TEST(BuildUpdateUrl, Table) {
    const struct {
        const char* server;
        const char* scheme;
        const char* domain;
        const char* ip;
        const char* url;
    } cases[] = {
        {"dyn.example", "https", "a.example", "203.0.113.7",
         "https://dyn.example/nic/update?system=dyndns&hostname=a.example&myip=203.0.113.7"},
        {"dyn.example:8245", "https", "a.example", "1.2.3.4",
         "https://dyn.example:8245/nic/update?system=dyndns&hostname=a.example&myip=1.2.3.4"},
        {"dyn.example", "http", "a.example", "1.2.3.4",
         "http://dyn.example/nic/update?system=dyndns&hostname=a.example&myip=1.2.3.4"},
        {"http://dyn.example", "https", "a", "1",
         "http://dyn.example/nic/update?system=dyndns&hostname=a&myip=1"},
        {"HTTP://dyn.example:81", "https", "a", "1",
         "http://dyn.example:81/nic/update?system=dyndns&hostname=a&myip=1"},
        {"https://dyn.example", "http", "a", "1",
         "https://dyn.example/nic/update?system=dyndns&hostname=a&myip=1"},
        {"HttpS://dyn.example", "http", "a", "1",
         "https://dyn.example/nic/update?system=dyndns&hostname=a&myip=1"},
        {"dyn.example/base", "https", "a", "1",
         "https://dyn.example/base/nic/update?system=dyndns&hostname=a&myip=1"},
        {"[::1]:8443", "https", "a", "1",
         "https://[::1]:8443/nic/update?system=dyndns&hostname=a&myip=1"},
        {"h", "https", "a&b c", "not an ip",
         "https://h/nic/update?system=dyndns&hostname=a%26b%20c&myip=not%20an%20ip"},
        {"h", "https", "   ", "1", "https://h/nic/update?system=dyndns&hostname=%20%20%20&myip=1"},
        {"h", "https", "caf\xC3\xA9.example", "1",
         "https://h/nic/update?system=dyndns&hostname=caf%C3%A9.example&myip=1"},
    };
    for (const auto& c : cases) {
        const UpdateUrl u = BuildUpdateUrl(c.server, c.scheme, c.domain, c.ip);
        // ASSERT stops at the first row that fails to build, so *u.url below is never read from an
        // empty result; the error text is printed with the server.
        ASSERT_TRUE(u.url) << c.server << ": " << u.error;
        EXPECT_EQ(*u.url, c.url) << c.server;
    }
}

TEST(BuildUpdateUrl, RefusesServerNamesThatWouldReachTheWireBroken) {
    // Each server holds a blank, a control character, a scheme other than http or https, or a "#"
    // or "?", and each must give no url and a non-empty error. The "dyn.\x7F" "example" literal is
    // split so the hex escape does not swallow the following "e", which is a hex digit.
    const char* const cases[] = {
        "dyn.example extra",
        "dyn.example\r\nX-Injected: 1",
        "dyn.example\n",
        "\tdyn.example",
        "dyn.example ",
        " dyn.example",
        "dyn.\x7F"
        "example",
        "dyn.example/a b",
        "ftp://dyn.example",
        "127.0.0.1:8080#x",
        "dyn.example?x",
        "dyn.example/base#",
        "http://dyn.example?",
    };
    for (const char* server : cases) {
        const UpdateUrl u = BuildUpdateUrl(server, "https", "a.example", "1.2.3.4");
        EXPECT_FALSE(u.url) << server;
        EXPECT_FALSE(u.error.empty());
    }
    // The two exact texts pin which message goes with which fault: one for blanks and control
    // characters, another for "#" or "?".
    EXPECT_EQ(BuildUpdateUrl("a b", "https", "d", "1").error,
              "ServerName holds a blank or a control character; nothing was sent.");
    EXPECT_EQ(BuildUpdateUrl("127.0.0.1:8080#x", "https", "d", "1").error,
              "ServerName holds a \"#\" or a \"?\"; nothing was sent.");
}

}  // namespace
}  // namespace dyndesk::update
