// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The window's side of the network service: each lookup and each update is sent to a confined
// child process, and the calling thread blocks until its result text comes back, as it would
// for the call itself. The window's process opens no socket to the echo service or a provider.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/net/http_client.h"
#include "platform/posix/unique_fd.h"
#include "service/spawner.h"
#include "service/trust_paths.h"
#include "settings/provider_settings.h"
#include "update/dyndns_update.h"
#include "watch/ip_lookup.h"

namespace dyndesk::service {

// What a call says when the service ended under it (a crash, the OOM killer, a kill).
inline constexpr const char* kServiceEnded = "The network service ended before the reply.";
// What it says when the service gave no answer within the call's own limit and a margin.
inline constexpr const char* kServiceSilent = "The network service did not reply in time.";
// What it says when the service sent what the call does not allow: a result longer than the
// call's limits can give, a second question, or a message of no kind.
inline constexpr const char* kServiceBroken =
    "The network service broke the rules of its channel and was ended.";
// What it says without a spawner.
inline constexpr const char* kNoSpawner = "The network service was not started.";

// One channel to one service at a time, started on the first call and again on the call after
// the service ended, or after SSL_CERT_FILE or SSL_CERT_DIR changed (the new service reads its
// roots by them). Not thread-safe: one call at a time, as the window makes them.
class NetworkService {
  public:
    // Null `spawner`: every call fails with kNoSpawner.
    explicit NetworkService(std::shared_ptr<Spawner> spawner);
    ~NetworkService();
    NetworkService(const NetworkService&) = delete;
    NetworkService& operator=(const NetworkService&) = delete;

    // watch::GetIp's text; "GetIp: Error: " + why when the service failed the call.
    std::string GetIp(const watch::EchoEndpoint& endpoint);

    // update::MajServer's text; on a 401 the service asks, and `onAuthorization` answers on this
    // thread. When the service failed the call: "MajServer: " + provider + "= Error: " + why.
    std::string MajServer(const std::string& provider, const settings::ProviderSettings& settings,
                          const std::string& ip, const net::ChallengeHandler& onAuthorization,
                          const update::UpdateOptions& options);

    // The wait beyond the call's own limit before the service is taken as hung.
    static constexpr std::chrono::seconds kMargin{3};

  private:
    struct Outcome {
        bool ok = false;
        std::string text;  // the result text, or why the call failed
    };
    Outcome Call(const std::string& request, std::chrono::milliseconds callLimit,
                 std::size_t maxResultBytes, const net::ChallengeHandler* onAuthorization);
    bool Connect(std::string& error);
    void Drop();

    std::shared_ptr<Spawner> spawner_;
    platform::UniqueFd channel_;
    TrustPaths trust_;  // those the current service was started with
};

}  // namespace dyndesk::service
