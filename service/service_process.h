// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The network service's own process, right after the spawner forked it.

#include <sys/types.h>

#include "platform/posix/unique_fd.h"
#include "service/spawner.h"
#include "service/trust_paths.h"

namespace dyndesk::service {

// Dies with `spawner`, takes the window's trust paths, confines itself for good and writes what
// it applied on standard error, then serves the window's calls one at a time until the channel
// closes.
[[noreturn]] void RunService(platform::UniqueFd channel, pid_t spawner, const TrustPaths& trust,
                             const SpawnerOptions& options);

}  // namespace dyndesk::service
