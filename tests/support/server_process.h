// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace dyndesk::testsupport {

// One loopback server to run in a ServerProcess.
struct ServerEntry {
    ServerOptions options;
    std::function<Answer(const std::string& request)> respond;
};

// Runs ScriptedServers in a child process of their own, so that a benchmark's CPU time counts
// the client alone. Create it before the process starts any thread (it forks). The child stops
// when this object is destroyed, when the parent dies, or when the longest server lifetime is
// over, whichever comes first.
class ServerProcess {
  public:
    explicit ServerProcess(std::vector<ServerEntry> servers);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port(std::size_t server) const { return ports_.at(server); }
    // Connections that server has accepted so far (asked of the child; -1 when it is gone).
    int Connections(std::size_t server) const;

  private:
    void Stop();

    pid_t child_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::vector<std::uint16_t> ports_;
};

}  // namespace dyndesk::testsupport
