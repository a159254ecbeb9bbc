// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The network service's own process, right after the spawner forked it.

#include <sys/types.h>

#include "platform/confine/prepared.h"
#include "platform/posix/unique_fd.h"
#include "service/messages.h"
#include "service/spawner_options.h"

namespace dyndesk::service {

// Dies with `spawner`, leaves the terminal's session, keeps the request's trust paths as its
// whole environment, confines itself for good (the status line goes to standard error) and sends
// the window what it applied. Without its floor it serves nothing; otherwise it serves the calls
// of its role until the channel closes: lookups, or a single update. `prepared` is its ruleset
// and filters as the spawner made them; null: it makes them itself.
[[noreturn]] void RunService(platform::UniqueFd channel, pid_t spawner,
                             const ServiceRequest& request, const SpawnerOptions& options,
                             const confine::Prepared* prepared);

}  // namespace dyndesk::service
