// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/url.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/net/percent_encoding.h"
#include "platform/text/ascii.h"

namespace dyndesk::net {
namespace {

UrlParse Fail(std::string message) {
    UrlParse result;
    result.error = std::move(message);
    return result;
}

// Characters of a registered name or an IPv4 address (RFC 3986 reg-name without "%").
bool IsHostChar(char c) {
    if (text::IsLetter(c) || text::IsDigit(c)) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

// A host that the resolver reads as an IPv4 address although it is not one in dotted decimal:
// octal or hexadecimal parts, fewer than four parts, one number ("0177.0.0.1", "127.1",
// "0x7f.1", "2130706433"). The certificate check would look for another address, or for a
// DNS name, than the one connected to.
bool IsOtherFormOfIpv4(const std::string& host) {
    in_addr addr{};
    return inet_aton(host.c_str(), &addr) != 0 && !IsIpv4Literal(host);
}

std::uint16_t DefaultPort(const Url& url) {
    return url.tls ? 443 : 80;
}

// "http" or "https" in any letter case; sets url.tls. The refusal's message, or empty.
std::string ParseScheme(std::string_view scheme, Url& url) {
    if (text::EqualsNoCase(scheme, "https")) {
        url.tls = true;
        return {};
    }
    if (text::EqualsNoCase(scheme, "http")) return {};
    return "The URL scheme \"" + std::string(scheme) + "\" is not supported.";
}

// A bracketed IPv6 literal, then what follows it: nothing, or ":" and the port.
std::string ParseIpv6Host(std::string_view authority, Url& url,
                          std::optional<std::string_view>& portText) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return "The URL has an unclosed \"[\" in its host.";
    url.host = std::string(authority.substr(1, close - 1));
    url.ipv6Literal = true;
    in6_addr addr{};
    if (inet_pton(AF_INET6, url.host.c_str(), &addr) != 1) {
        return "The URL's host \"[" + url.host + "]\" is not an IPv6 address.";
    }
    const std::string_view after = authority.substr(close + 1);
    if (after.empty()) return {};
    if (after.front() != ':') return "The URL has characters after its IPv6 host.";
    portText = after.substr(1);
    return {};
}

// The host and the port's text of the authority (between "://" and the path, query or
// fragment). The refusal's message, or empty.
std::string ParseHost(std::string_view authority, Url& url,
                      std::optional<std::string_view>& portText) {
    if (authority.find('@') != std::string_view::npos) {
        return "The URL holds user information, which is not supported.";
    }
    if (!authority.empty() && authority.front() == '[') {
        std::string error = ParseIpv6Host(authority, url, portText);
        if (!error.empty()) return error;
    } else {
        const auto colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
        if (!std::ranges::all_of(url.host, IsHostChar)) {
            return "The URL's host \"" + url.host +
                   "\" holds a character that a host name cannot hold.";
        }
        if (IsOtherFormOfIpv4(url.host)) {
            return "The URL's host \"" + url.host +
                   "\" is an IPv4 address not written as four decimal numbers.";
        }
    }
    if (url.host.empty()) return "The URL names no host.";
    return {};
}

// The port named (an empty one is the scheme's default) into url.port. The refusal's message,
// or empty.
std::string ParsePort(std::optional<std::string_view> portText, Url& url) {
    url.port = DefaultPort(url);
    if (!portText || portText->empty()) return {};
    unsigned long value = 0;
    for (char c : *portText) {
        if (!text::IsDigit(c))
            return "The URL's port \"" + std::string(*portText) + "\" is not a number.";
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535)
            return "The URL's port \"" + std::string(*portText) + "\" is out of range.";
    }
    if (value == 0) return "The URL's port 0 cannot be connected to.";
    url.port = static_cast<std::uint16_t>(value);
    return {};
}

// The path and query from the path part ("/", "?" or "#" and what follows), without a
// fragment; "/" comes first when the path part does not start with it. Bytes outside ASCII are
// percent-encoded.
void SetTarget(std::string_view pathPart, Url& url) {
    pathPart = pathPart.substr(0, pathPart.find('#'));
    if (pathPart.empty() || pathPart.front() != '/') url.target = "/";
    AppendPercentEncoded(url.target, pathPart, text::IsAscii);
}

}  // namespace

bool IsIpv4Literal(std::string_view host) {
    if (host.empty() || host.size() > 15) return false;
    in_addr addr{};
    const std::string copy(host);
    return inet_pton(AF_INET, copy.c_str(), &addr) == 1;
}

UrlParse ParseUrl(std::string_view text) {
    if (std::ranges::any_of(text, text::IsSpaceOrAsciiControl)) {
        return Fail("The URL holds a blank or a control character.");
    }
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) return Fail("The URL names no scheme.");
    Url url;
    std::string error = ParseScheme(text.substr(0, sep), url);
    const std::string_view rest = text.substr(sep + 3);
    const auto authorityEnd = rest.find_first_of("/?#");
    std::optional<std::string_view> portText;
    if (error.empty()) error = ParseHost(rest.substr(0, authorityEnd), url, portText);
    if (error.empty()) error = ParsePort(portText, url);
    if (!error.empty()) return Fail(std::move(error));
    url.hostHeader = url.ipv6Literal ? "[" + url.host + "]" : url.host;
    if (url.port != DefaultPort(url)) url.hostHeader.append(":").append(std::to_string(url.port));
    SetTarget(
        authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd),
        url);
    UrlParse result;
    result.url = std::move(url);
    return result;
}

}  // namespace dyndesk::net
