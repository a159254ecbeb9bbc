// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <optional>
#include <vector>

#include "platform/confine/prepared.h"
#include "platform/net/trust_store.h"
#include "service/messages.h"

namespace dyndesk::service {

// What the spawner readies for the services it forks, all of it public and the same for each:
// OpenSSL's initialisation, the trusted roots of the request's trust paths and the client TLS
// context over them, and the service's Landlock ruleset and seccomp filters (confine::Prepared).
// A service forked after this finds them made, and shares their pages with the spawner until it
// writes to one. The spawner reads no network for this, only its own configuration and the
// roots' files, in an environment of the trust paths alone, as the service's.
class ServicePreparation {
  public:
    // Readies what `request` needs, made again when its trust paths, Landlock ceiling or filter
    // default differ from the last one's, when the trust files or folders changed since (a root
    // added to a folder must be readable by the next service), or when a path the ruleset grants
    // leads elsewhere now (confine::Prepared::StillCurrent). Leaves the request's trust paths as
    // this process's whole environment.
    const confine::Prepared& For(const ServiceRequest& request);

  private:
    TrustPaths trust_;
    std::vector<net::TrustStore::Stamp> stamps_;
    std::optional<confine::Prepared> prepared_;
};

}  // namespace dyndesk::service
