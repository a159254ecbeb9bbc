#include "watch/ip_lookup.h"

#include <exception>

namespace dyndesk::watch {

#ifndef DYNDESK_ECHO_HOST
#define DYNDESK_ECHO_HOST "ipv4.icanhazip.com"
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
        switch (reply.kind) {
            case net::GetResult::Kind::Ok:
                return reply.text;
            case net::GetResult::Kind::ProtocolFailure:
                return "GetIp: Error Code: " + std::to_string(reply.status) +
                       "Error Message: " + reply.text;
            case net::GetResult::Kind::OtherFailure:
                break;
        }
        return "GetIp: Error: " + reply.text;
    } catch (const std::exception& e) {
        return std::string("GetIp: Error: ") + e.what();
    } catch (...) {
        return "GetIp: Error: Unknown error.";
    }
}

}  // namespace dyndesk::watch
