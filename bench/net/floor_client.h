// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct ssl_ctx_st;

namespace dyndesk::bench {

// One request of the floor client: where it goes and its bytes, made once before the calls.
struct FloorRequest {
    std::string host;  // a name, or an address (IPv6 without brackets)
    std::uint16_t port = 0;
    std::string bytes;  // the GET as dyndesk writes it for the same URL
};
// The request for an "https://" URL; an empty host when the URL is not usable.
FloorRequest FloorRequestFor(const std::string& url);

// The least that any OpenSSL client spends on one fresh, verified HTTPS GET, as the anchor of the
// network benchmarks. One client context is made once with the roots of `caFile` loaded; each
// Get then takes a new socket and a new SSL object, sends SNI and checks the host name (the
// address for a literal), runs a full handshake, sends the GET, reads the reply, frees the SSL
// object and closes the socket. No session is kept and nothing is bounded in time.
class FloorClient {
  public:
    explicit FloorClient(const std::string& caFile);
    ~FloorClient();
    FloorClient(const FloorClient&) = delete;
    FloorClient& operator=(const FloorClient&) = delete;

    // The reply's body (a name is looked up by the system on every call, as a fresh call must),
    // or "floor: " + what failed.
    std::string Get(const FloorRequest& request) const;

  private:
    ssl_ctx_st* ctx_ = nullptr;
};

}  // namespace dyndesk::bench
