// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The spawner's own process, right after the fork or the exec.

#include <sys/types.h>

#include "platform/posix/unique_fd.h"
#include "service/spawner_options.h"

namespace dyndesk::service {

// Dies with `window` (parent-death signal, checked against the fork's race), keeps no
// descriptor but its channel and the standard ones, then serves the window's start and stop
// requests until the channel closes; kills its services and ends then. Each service's standard
// error is copied to the spawner's own as it comes.
[[noreturn]] void RunSpawner(platform::UniqueFd channel, pid_t window,
                             const SpawnerOptions& options);

}  // namespace dyndesk::service
