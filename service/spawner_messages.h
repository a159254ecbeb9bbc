// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The messages between the window and its spawner. "Start" asks for a new service (the current
// one, if any, is killed first) and is answered by "Started" and, on success, the window's end
// of the new service's channel; "Stop" kills the current service and is answered by "Stopped".

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "service/trust_paths.h"

namespace dyndesk::service {

enum class SpawnerKind : char { Start = 'S', Started = 'P', Stop = 'K', Stopped = 'k' };

// The service's process id, or -1 and why it could not be started.
struct Started {
    pid_t pid = -1;
    std::string error;
};

std::optional<SpawnerKind> SpawnerKindOf(std::string_view message);

std::string EncodeStart(const TrustPaths& trust);
std::string EncodeStarted(const Started& started);
std::string EncodeStop();
std::string EncodeStopped();

std::optional<TrustPaths> DecodeStart(std::string_view message);
std::optional<Started> DecodeStarted(std::string_view message);

}  // namespace dyndesk::service
