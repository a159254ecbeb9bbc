// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The spawner: a small child that the program forks first thing, while it is single-threaded
// and has read nothing of the user's, and that forks each network service on the window's
// demand. A service therefore holds nothing of the window's memory (no settings, no key), at
// most one runs at a time, and none outlives the window: the spawner dies with the window
// (parent-death signal), each service with the spawner, and the spawner kills its service
// when the window's channel closes.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"
#include "service/trust_paths.h"

namespace dyndesk::service {

// Test seams; the program uses the defaults.
struct SpawnerOptions {
    // Runs inside each service right after it has confined itself, before it serves a call,
    // with the service's end of its channel.
    std::function<void(int channelFd)> afterConfinement;
    // Handed to the confinement: treat the kernel as offering at most this Landlock ABI.
    std::optional<int> landlockAbiCeiling;
    // Tests only: a system call missing from the service's allow-list kills it.
    bool seccompKillUnlisted = false;
};

// The window's handle on its spawner process. Destroying it closes the channel, so the spawner
// kills its service and ends, and waits for the spawner.
class Spawner {
  public:
    Spawner(platform::UniqueFd channel, pid_t pid, SpawnerOptions options = {});
    ~Spawner();
    Spawner(const Spawner&) = delete;
    Spawner& operator=(const Spawner&) = delete;

    // A new service: the window's end of its channel and its process id. The one before, if any,
    // is killed and reaped first. On failure `channel` is empty and `error` says why; once the
    // spawner has failed to answer, every later start fails the same way.
    struct Service {
        platform::UniqueFd channel;
        pid_t pid = -1;
        std::string error;
    };
    Service StartService(const TrustPaths& trust);

    // Kills and reaps the current service, if any. False when the spawner did not answer.
    bool StopService();

    // After the spawner ended (it was killed, or it crashed), forks a new one from this process
    // and takes it in its place; false when the spawner has not failed, or was not forked by
    // this process. This process may run other threads by now: the new spawner's process uses
    // nothing of theirs (glibc resets its own locks in the child), but it and the services it
    // forks carry a copy of this process's memory, though none of its descriptors or threads.
    bool Respawn();

    pid_t pid() const { return pid_; }

  private:
    void Broken();

    platform::UniqueFd channel_;
    pid_t pid_;
    SpawnerOptions options_;
};

// Forks the spawner. Call it first in main(), before any thread starts and before the
// application object exists or any setting is read. Throws std::logic_error when the process
// already runs more than one thread (a child forked then could inherit a lock held by another
// thread), std::runtime_error when the system refuses the socket pair or the fork.
std::shared_ptr<Spawner> StartSpawner(const SpawnerOptions& options = {});

}  // namespace dyndesk::service
