// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace dyndesk::testsupport {

// What became of work run in a private network namespace.
struct PrivateNetworkRun {
    enum class Outcome {
        Ran,      // `values` holds what the work returned
        Skipped,  // no private namespace can be made here; `reason` says why
        Failed,   // the namespace was made but the work did not end well; `reason` says how
    };
    Outcome outcome = Outcome::Skipped;
    std::string reason;
    std::vector<std::string> values;
};

// Moves this process into a network namespace of its own, holding only the loopback interface,
// brought up; every thread and process it starts from then on is in it too. It is for a test
// executable whose whole run needs fixed ports: call it first thing in main, before any thread
// starts, since threads already running stay in the machine's network. Making the namespace
// needs root (CAP_SYS_ADMIN). The outcome is Ran once this process is in it (with no values),
// Skipped when no namespace can be made here, Failed when its loopback could not be brought up.
PrivateNetworkRun EnterPrivateNetwork();

// Thrown by the work of RunInPrivateNetwork when this machine cannot give it what it needs, such
// as mounts of its own (in a chroot whose root is not a mount point, "/" cannot be made private):
// the run is then Skipped, with the message as its reason, rather than Failed.
class PrivateNetworkUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs `work` in a forked child that has a network namespace of its own, holding only the
// loopback interface, brought up. There a test may bind fixed or low ports on 127.0.0.1 and ::1
// without touching the machine's own, and nothing it sends can leave the machine. Making the
// namespace needs root (CAP_SYS_ADMIN); without it nothing runs. The child ends by itself
// after `limit`. What `work` returns comes back to the caller; an exception it throws is a
// failure, but PrivateNetworkUnavailable a skip. Call it from the test's main thread, with no
// loopback server of the test running.
PrivateNetworkRun RunInPrivateNetwork(const std::function<std::vector<std::string>()>& work,
                                      std::chrono::seconds limit = std::chrono::seconds(30));

// A name server that takes every query and answers none, for the work of RunInPrivateNetwork:
// it listens on 127.0.0.1 port 53 (UDP and TCP) and, in a mount namespace of the child's own,
// puts over /etc/resolv.conf a file that names it alone and lets the system's resolver wait 30 s
// for it. A name that /etc/hosts does not hold then takes 30 s to look up; "localhost" still
// resolves at once. Throws PrivateNetworkUnavailable when the mount namespace cannot be made or
// its mounts cannot be made private, std::runtime_error when it cannot be set up otherwise.
class UnansweredNameServer {
  public:
    UnansweredNameServer();

    // The UDP queries received since the last call (taken off the socket).
    int TakeQueries();

  private:
    platform::UniqueFd udp_, tcp_;
};

}  // namespace dyndesk::testsupport
