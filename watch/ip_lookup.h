// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/http_client.h"

namespace dyndesk::watch {

// The address-echo service. The program uses DefaultEchoEndpoint(); tests point it at loopback.
struct EchoEndpoint {
    std::string host;
    std::uint16_t port = 443;
    net::Limits limits;
};

EchoEndpoint DefaultEchoEndpoint();

// "https://" + host (+ ":" + port when not 443) + "/utils/getip.php".
std::string EchoUrl(const EchoEndpoint& endpoint);

// What the text of a failed lookup starts with.
inline constexpr std::string_view kLookupFailed = "GetIp: ";

// The echo service's reply body, or "GetIp: Error Code: ...Error Message: ..." or
// "GetIp: Error: ..." when the lookup fails. Never throws.
std::string GetIp(const EchoEndpoint& endpoint);

}  // namespace dyndesk::watch
