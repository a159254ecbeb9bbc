// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The messages between the window and its spawner. "Start" asks for a new service of a role
// (the one of that role before, if any, is killed first) and is answered by "Started" and, on
// success, the window's end of the new service's channel; "Stop" kills the service of a role
// and is answered by "Stopped".

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/trust_paths.h"

namespace dyndesk::service {

enum class SpawnerKind : char { Start = 'S', Started = 'P', Stop = 'K', Stopped = 'k' };

// The long-lived service that runs every lookup, or the one that runs a single update.
enum class ServiceRole : char { Lookup = 'L', Update = 'U' };

// What a new service is started with.
struct ServiceRequest {
    ServiceRole role = ServiceRole::Lookup;
    TrustPaths trust;
    // The TCP ports its calls may name.
    std::vector<std::uint16_t> connectPorts;
    std::optional<int> landlockAbiCeiling;
    bool seccompKillUnlisted = false;
};

// The spawner's reply to "Start": the service's process id, or -1 and why it could not be
// started.
struct StartedReply {
    pid_t pid = -1;
    std::string error;
};

std::optional<SpawnerKind> SpawnerKindOf(std::string_view message);

std::string EncodeStart(const ServiceRequest& request);
std::string EncodeStarted(const StartedReply& started);
std::string EncodeStop(ServiceRole role);
std::string EncodeStopped();

std::optional<ServiceRequest> DecodeStart(std::string_view message);
std::optional<StartedReply> DecodeStarted(std::string_view message);
std::optional<ServiceRole> DecodeStop(std::string_view message);

}  // namespace dyndesk::service
