// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The spawner: a small child that the program forks first thing, while it is single-threaded
// and has read nothing of the user's, and that forks each network service on the window's
// demand: the long-lived lookup service, and one update service per update. A service therefore
// holds nothing of the window's memory (no settings, no key), and none outlives the window: the
// spawner dies with the window (parent-death signal), each service with the spawner, and the
// spawner kills its services when the window's channel closes. A spawner that ended is replaced
// by the program's own file executed again, never by a fork of the window.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "service/messages.h"
#include "service/spawner_options.h"
#include "service/trust_paths.h"

namespace dyndesk::service {

// A new service as the window holds it: its end of the channel, a descriptor that becomes
// readable when the process ends, and its process id. On failure `channel` is empty and `error`
// says why.
struct ServiceHandle {
    platform::UniqueFd channel;
    platform::UniqueFd ended;  // its pidfd; empty where the system offers none
    pid_t pid = -1;
    std::string error;
};

// The window's handle on its spawner process. Destroying it closes the channel, so the spawner
// kills its services and ends, and waits for the spawner.
class Spawner {
  public:
    // `executable`: the program's own file (O_PATH), executed again by Respawn; may be empty.
    Spawner(platform::UniqueFd channel, pid_t pid, SpawnerOptions options = {},
            platform::UniqueFd executable = {});
    ~Spawner();
    Spawner(const Spawner&) = delete;
    Spawner& operator=(const Spawner&) = delete;

    // A new service of `role`, whose calls may connect to `connectPorts`. The one of that role
    // before, if any, is killed and reaped first. Once the spawner has failed to answer, every
    // later start fails the same way.
    ServiceHandle StartService(ServiceRole role, const TrustPaths& trust,
                               std::vector<std::uint16_t> connectPorts);

    // Kills and reaps the service of `role`, if any. False when the spawner did not answer.
    bool StopService(ServiceRole role);

    // After the spawner ended (it was killed, or it crashed), starts a new one from the
    // program's file and takes it in its place; false when the spawner has not failed, or was
    // not started by this process. Safe while this process runs other threads.
    bool Respawn();

    pid_t pid() const { return pid_; }

  private:
    void Broken();

    platform::UniqueFd channel_;
    pid_t pid_;
    SpawnerOptions options_;
    platform::UniqueFd executable_;
};

// Forks the spawner. Call it first in main(), right after RunSpawnerIfAsked, before any thread
// starts and before the application object exists or any setting is read. Throws
// std::logic_error when the process already runs more than one thread (a child forked then could
// inherit a lock held by another thread), std::runtime_error when the system refuses the socket
// pair or the fork.
std::shared_ptr<Spawner> StartSpawner(const SpawnerOptions& options = {});

}  // namespace dyndesk::service
