// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The calling process's own network sockets, for the tests that check which process talks to a
// server.

#include <cstdint>
#include <vector>

namespace dyndesk::testsupport {

// The descriptors of this process that are IPv4 or IPv6 sockets connected to `port` on the
// other side.
std::vector<int> SocketsConnectedTo(std::uint16_t port);

}  // namespace dyndesk::testsupport
