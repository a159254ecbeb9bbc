// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// Any bytes as ServerName, with a domain and an address, through the update's URL building and
// the client's URL parser. A URL that parses names a clean host, a usable port and a target from
// "/"; a "#" or "?" in ServerName is refused; and parsing the built URL gives back the host, the
// port and the update's own path and query exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/percent_encoding.h"
#include "platform/net/url.h"
#include "platform/text/ascii.h"
#include "update/update_request.h"

namespace {

using dyndesk::net::ParseUrl;
using dyndesk::net::Url;

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string_view NextField(std::string_view& rest, std::string_view fallback) {
    const std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) {
        if (rest.empty()) return fallback;
        const std::string_view field = rest;
        rest = {};
        return field;
    }
    const std::string_view field = rest.substr(0, nul);
    rest.remove_prefix(nul + 1);
    return field;
}

// What every parsed URL must hold, whatever text it came from.
void CheckParsed(const Url& url) {
    Check(!url.host.empty());
    for (const char c : url.host) Check(!dyndesk::text::IsSpaceOrAsciiControl(c));
    Check(url.port >= 1);
    Check(!url.target.empty() && url.target.front() == '/');
    for (const char c : url.target) {
        Check(!dyndesk::text::IsSpaceOrAsciiControl(c) && static_cast<unsigned char>(c) < 0x80);
    }
}

// Host, port and path of ServerName, read the simple way: what the parser must agree with.
struct Written {
    bool tls = false;
    bool bracketed = false;
    std::string host;
    unsigned long port = 0;
    std::string path;  // from the first "/" after the host, bytes outside ASCII encoded
};

Written ReadServerName(std::string_view serverName, bool defaultTls) {
    Written w;
    w.tls = defaultTls;
    if (dyndesk::text::StartsWithNoCase(serverName, "http://")) {
        w.tls = false;
        serverName.remove_prefix(7);
    } else if (dyndesk::text::StartsWithNoCase(serverName, "https://")) {
        w.tls = true;
        serverName.remove_prefix(8);
    }
    const std::size_t slash = serverName.find('/');
    std::string_view authority = serverName.substr(0, slash);
    if (slash != std::string_view::npos) {
        dyndesk::net::AppendPercentEncoded(w.path, serverName.substr(slash),
                                           dyndesk::text::IsAscii);
    }
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        w.bracketed = true;
        const std::size_t close = authority.find(']');
        w.host = std::string(authority.substr(1, close - 1));
        portText = authority.substr(close + 1);
    } else {
        const std::size_t colon = authority.find(':');
        w.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon);
    }
    if (!portText.empty()) portText.remove_prefix(1);  // the ":"
    w.port = w.tls ? 443 : 80;
    if (!portText.empty()) {
        w.port = 0;
        for (const char c : portText) w.port = w.port * 10 + static_cast<unsigned long>(c - '0');
    }
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool defaultTls = (data[0] & 1) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view serverName = NextField(rest, "");
    const std::string_view domain = NextField(rest, "a.example");
    const std::string_view ip = NextField(rest, "192.0.2.1");

    // The same bytes as a URL of their own.
    const dyndesk::net::UrlParse direct = ParseUrl(serverName);
    Check(direct.url.has_value() != !direct.error.empty());
    if (direct.url) CheckParsed(*direct.url);

    const dyndesk::update::UpdateUrl built =
        dyndesk::update::BuildUpdateUrl(serverName, defaultTls ? "https" : "http", domain, ip);
    Check(built.url.has_value() != !built.error.empty());
    if (serverName.find_first_of("#?") != std::string_view::npos) Check(!built.url);
    if (!built.url) return 0;

    const dyndesk::net::UrlParse parsed = ParseUrl(*built.url);
    Check(parsed.url.has_value() != !parsed.error.empty());
    if (!parsed.url) return 0;
    const Url& url = *parsed.url;
    CheckParsed(url);
    const Written written = ReadServerName(serverName, defaultTls);
    Check(url.tls == written.tls);
    Check(url.ipv6Literal == written.bracketed);
    Check(url.host == written.host);
    Check(url.port == written.port);
    std::string target = written.path;
    target += "/nic/update?system=dyndns&hostname=";
    dyndesk::net::AppendPercentEncoded(target, domain, dyndesk::net::IsUnreserved);
    target += "&myip=";
    dyndesk::net::AppendPercentEncoded(target, ip, dyndesk::net::IsUnreserved);
    Check(url.target == target);
    return 0;
}
