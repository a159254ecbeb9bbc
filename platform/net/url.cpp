#include "platform/net/url.h"

#include <arpa/inet.h>

#include "platform/net/ascii.h"

namespace dyndesk::net {
namespace {

UrlParse Fail(std::string message) {
    UrlParse result;
    result.error = std::move(message);
    return result;
}

// Characters of a registered name or an IPv4 address (RFC 3986 reg-name without "%").
bool IsHostChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || ascii::IsDigit(c)) return true;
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

}  // namespace

bool IsIpv4Literal(std::string_view host) {
    if (host.empty() || host.size() > 15) return false;
    in_addr addr{};
    const std::string copy(host);
    return inet_pton(AF_INET, copy.c_str(), &addr) == 1;
}

UrlParse ParseUrl(std::string_view text) {
    for (char c : text) {
        if (ascii::IsBlankOrControl(c))
            return Fail("The URL holds a blank or a control character.");
    }
    Url url;
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) return Fail("The URL names no scheme.");
    const std::string_view scheme = text.substr(0, sep);
    if (ascii::EqualsNoCase(scheme, "https")) {
        url.tls = true;
    } else if (!ascii::EqualsNoCase(scheme, "http")) {
        return Fail("The URL scheme \"" + std::string(scheme) + "\" is not supported.");
    }
    std::string_view rest = text.substr(sep + 3);
    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view pathPart =
        authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

    if (authority.find('@') != std::string_view::npos) {
        return Fail("The URL holds user information, which is not supported.");
    }
    std::string_view portText;
    bool portGiven = false;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return Fail("The URL has an unclosed \"[\" in its host.");
        url.host = std::string(authority.substr(1, close - 1));
        url.ipv6Literal = true;
        in6_addr addr{};
        if (inet_pton(AF_INET6, url.host.c_str(), &addr) != 1) {
            return Fail("The URL's host \"[" + url.host + "]\" is not an IPv6 address.");
        }
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return Fail("The URL has characters after its IPv6 host.");
            portText = after.substr(1);
            portGiven = true;
        }
    } else {
        const auto colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            portGiven = true;
        }
        for (char c : url.host) {
            if (!IsHostChar(c)) {
                return Fail("The URL's host \"" + url.host +
                            "\" holds a character that a host name "
                            "cannot hold.");
            }
        }
    }
    if (url.host.empty()) return Fail("The URL names no host.");

    const std::uint16_t defaultPort = url.tls ? 443 : 80;
    url.port = defaultPort;
    if (portGiven && !portText.empty()) {
        unsigned long value = 0;
        for (char c : portText) {
            if (!ascii::IsDigit(c))
                return Fail("The URL's port \"" + std::string(portText) + "\" is not a number.");
            value = value * 10 + static_cast<unsigned long>(c - '0');
            if (value > 65535)
                return Fail("The URL's port \"" + std::string(portText) + "\" is out of range.");
        }
        if (value == 0) return Fail("The URL's port 0 cannot be connected to.");
        url.port = static_cast<std::uint16_t>(value);
    }
    url.hostHeader = url.ipv6Literal ? "[" + url.host + "]" : url.host;
    if (url.port != defaultPort) url.hostHeader.append(":").append(std::to_string(url.port));

    const auto hash = pathPart.find('#');
    if (hash != std::string_view::npos) pathPart = pathPart.substr(0, hash);
    if (pathPart.empty() || pathPart.front() != '/') url.target = "/";
    static const char* const kHex = "0123456789ABCDEF";
    for (char c : pathPart) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            url.target += '%';
            url.target += kHex[u >> 4];
            url.target += kHex[u & 0x0F];
        } else {
            url.target += c;
        }
    }
    UrlParse result;
    result.url = std::move(url);
    return result;
}

}  // namespace dyndesk::net
