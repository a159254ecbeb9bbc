// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "platform/posix/unique_fd.h"

namespace dyndesk::testsupport {

// A TCP socket bound to 127.0.0.1 (or ::1) on a port that the system chooses, owned once: the
// descriptor is closed when the object goes, also when an assertion ends the test early.
// Throws std::runtime_error when the socket cannot be made or bound.
class LoopbackListener {
  public:
    explicit LoopbackListener(bool ipv6 = false);

    // Starts listening with that backlog (0 keeps the queue as short as the system allows).
    void Listen(int backlog);

    int fd() const { return fd_.get(); }
    std::uint16_t port() const { return port_; }
    // The bound address, to connect to.
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t addressLength() const { return addressLength_; }

  private:
    platform::UniqueFd fd_;
    sockaddr_storage address_{};
    socklen_t addressLength_ = 0;
    std::uint16_t port_ = 0;
};

}  // namespace dyndesk::testsupport
