// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The seams of the spawner and the services it forks. The program uses the defaults; a spawner
// that replaces one that ended is a fresh image of the program and runs with the defaults too,
// but for the Landlock ceiling and the strict filter, which travel with each start request.

#include <functional>
#include <optional>

#include "platform/confine/confine.h"

namespace dyndesk::service {

struct SpawnerOptions {
    // Runs inside each service right after it has confined itself and sent its report, before
    // it serves a call, with the service's end of its channel.
    std::function<void(int channelFd)> afterConfinement;
    // Runs inside each service on the confinement's report, before the service acts on it.
    std::function<void(confine::Report& report)> onReport;
    // Handed to the confinement: treat the kernel as offering at most this Landlock ABI.
    std::optional<int> landlockAbiCeiling;
    // Tests only: a system call missing from the service's allow-list kills it.
    bool seccompKillUnlisted = false;
};

}  // namespace dyndesk::service
