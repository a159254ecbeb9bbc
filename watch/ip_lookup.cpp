// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "watch/ip_lookup.h"

namespace dyndesk::watch {

// DYNDESK_ECHO_HOST comes from the build: the CMake cache variable ECHO_HOST.
#ifndef DYNDESK_ECHO_HOST
#error "DYNDESK_ECHO_HOST is set by the build (ECHO_HOST)"
#endif

EchoEndpoint DefaultEchoEndpoint() {
    EchoEndpoint endpoint;
    endpoint.host = DYNDESK_ECHO_HOST;
    endpoint.port = 443;
    return endpoint;
}

std::string EchoUrl(const EchoEndpoint& endpoint) {
    std::string url = "https://";
    const bool ipv6 = !endpoint.host.empty() && endpoint.host.find(':') != std::string::npos &&
                      endpoint.host.front() != '[';
    url += ipv6 ? "[" + endpoint.host + "]" : endpoint.host;
    if (endpoint.port != 443) url.append(":").append(std::to_string(endpoint.port));
    url += "/utils/getip.php";
    return url;
}

std::string GetIp(const EchoEndpoint& endpoint) {
    try {
        net::ClientOptions options;  // no credentials, no challenge handler
        options.limits = endpoint.limits;
        options.callName = "Lookup";
        net::HttpClient client(std::move(options));  // client and TLS released on every path
        const net::GetResult reply = client.Get(EchoUrl(endpoint));
        if (reply.kind == net::GetResult::Kind::Ok) return reply.text;
        return std::string(kLookupFailed) + net::FailureText(reply);
    } catch (...) {
        return std::string(kLookupFailed) + net::FailureText(net::CurrentExceptionFailure());
    }
}

}  // namespace dyndesk::watch
