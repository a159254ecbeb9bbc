// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "bench/net/floor_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/net/request_writer.h"
#include "platform/net/url.h"

namespace dyndesk::bench {

namespace {

// This is true for a literal IPv4 or IPv6 address. It chooses a numeric lookup in Connect and, in
// Get, an IP check instead of SNI plus a host-name check.
bool IsAddress(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// A connected TCP socket to host:port, or -1.
int Connect(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With AI_NUMERICHOST a literal skips name resolution, while a name still goes through the
    // system resolver on every call.
    hints.ai_flags = AI_NUMERICSERV | (IsAddress(host) ? AI_NUMERICHOST : 0);
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) return -1;
    int fd = -1;
    // Each returned address is tried in order until one connects. If every attempt fails, fd stays
    // -1.
    for (const addrinfo* ai = addresses; ai && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(addresses);
    return fd;
}

// Reads the reply until its Content-Length is complete or the server closes; the body, or empty
// with `ok` false.
std::string ReadReply(SSL* ssl, bool& ok) {
    std::string reply;
    char buffer[16384];
    std::size_t bodyStart = std::string::npos;
    std::size_t length = 0;
    while (true) {
        // The loop stops once the head is parsed and the reply holds bodyStart + length bytes. For
        // example, a head ending at 100 gives bodyStart 104, and Content-Length 15 needs 119
        // bytes.
        if (bodyStart != std::string::npos && reply.size() >= bodyStart + length) break;
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            // A close or error after the head still counts as success, with whatever body has
            // arrived. Before the head is complete, it is a failure.
            ok = bodyStart != std::string::npos;
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
        if (bodyStart != std::string::npos) continue;
        const std::size_t end = reply.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        bodyStart = end + 4;
        // The field counts only if it lies inside the head. Without it, length is 0 and the next
        // pass ends the loop with an empty body.
        const std::size_t field = reply.find("Content-Length: ");
        length = field < end ? std::strtoul(reply.c_str() + field + 16, nullptr, 10) : 0;
        ok = true;
    }
    if (!ok || bodyStart == std::string::npos) return {};
    // substr stops at the end of the reply and drops any bytes beyond Content-Length.
    return reply.substr(bodyStart, length);
}

}  // namespace

// The URL is parsed and the GET is written once, outside the timed loop. A parse failure yields
// the default request with an empty host and port 0.
FloorRequest FloorRequestFor(const std::string& url) {
    const net::UrlParse parsed = net::ParseUrl(url);
    if (!parsed.url) return {};
    net::RequestHead head;
    head.target = parsed.url->target;
    head.host = parsed.url->hostHeader;
    return {parsed.url->host, parsed.url->port, net::WriteGetRequest(head)};
}

FloorClient::FloorClient(const std::string& caFile) : ctx_(SSL_CTX_new(TLS_client_method())) {
    if (!ctx_) return;
    // Peer verification is required, and with no session cache and no tickets, every Get performs
    // a full handshake.
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
    // Only `caFile`'s roots are trusted. If they fail to load, ctx_ is null, and every Get returns
    // "floor: no context".
    if (SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr) != 1) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

FloorClient::~FloorClient() {
    SSL_CTX_free(ctx_);
}

std::string FloorClient::Get(const FloorRequest& request) const {
    if (!ctx_) return "floor: no context";
    const std::string& host = request.host;
    const int fd = Connect(host, request.port);
    if (fd < 0) return "floor: no connection";
    SSL* ssl = SSL_new(ctx_);
    std::string result = "floor: TLS failed";
    if (ssl && SSL_set_fd(ssl, fd) == 1) {
        // For a literal, the certificate's IP address is checked. For a name, SNI is sent and the
        // certificate's name is checked.
        const bool address = IsAddress(host);
        const bool named =
            address ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
                    : SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                          SSL_set1_host(ssl, host.c_str()) == 1;
        bool ok = false;
        // If any step fails, the result stays "floor: TLS failed". A partial write also counts as
        // a failure.
        if (named && SSL_connect(ssl) == 1 &&
            SSL_write(ssl, request.bytes.data(), static_cast<int>(request.bytes.size())) ==
                static_cast<int>(request.bytes.size())) {
            std::string body = ReadReply(ssl, ok);
            if (ok) result = std::move(body);
        }
    }
    // The SSL object and the socket are released on every path once the connection exists.
    SSL_free(ssl);
    ::close(fd);
    return result;
}

}  // namespace dyndesk::bench
