// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/call_ports.h"

#include "platform/net/url.h"
#include "update/update_request.h"

namespace dyndesk::service {
namespace {

constexpr std::uint16_t kDnsPort = 53;

}  // namespace

std::vector<std::uint16_t> LookupPorts(const watch::EchoEndpoint& echo) {
    return {echo.port, kDnsPort};
}

std::vector<std::uint16_t> UpdatePorts(std::string_view serverName,
                                       std::string_view defaultScheme) {
    // The domain and the address change the URL's path alone, never its port.
    const update::UpdateUrl url =
        update::BuildUpdateUrl(serverName, defaultScheme, "example.invalid", "192.0.2.1");
    if (!url.url) return {kDnsPort};
    const net::UrlParse parsed = net::ParseUrl(*url.url);
    if (!parsed.url) return {kDnsPort};
    return {parsed.url->port, kDnsPort};
}

}  // namespace dyndesk::service
