// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The TCP ports a service's calls may connect to: the one its server is reached on, and 53 for
// a name lookup that falls back to TCP.

#include <cstdint>
#include <string_view>
#include <vector>

#include "watch/ip_lookup.h"

namespace dyndesk::service {

// The echo's port and 53.
std::vector<std::uint16_t> LookupPorts(const watch::EchoEndpoint& echo);

// The port of the URL the update builds from `serverName` (its own or the scheme's default),
// and 53; 53 alone when the update would send nothing.
std::vector<std::uint16_t> UpdatePorts(std::string_view serverName, std::string_view defaultScheme);

}  // namespace dyndesk::service
