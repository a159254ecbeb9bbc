// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// What the update tests hand MajServer: plain HTTP to a loopback server, short limits.

#include <chrono>
#include <string>

#include "tests/support/loopback_server.h"
#include "update/dyndns_update.h"

namespace dyndesk::update {

// Plain HTTP when ServerName names no scheme, and one second to connect and for each reply.
inline UpdateOptions Http() {
    UpdateOptions o;
    o.defaultScheme = "http";
    o.limits.connect = std::chrono::milliseconds(1000);
    o.limits.exchange = std::chrono::milliseconds(1000);
    return o;
}

// The ServerName of a loopback server: host, ":" and its port.
inline std::string Server(const testsupport::ScriptedServer& s, const char* host = "127.0.0.1") {
    return std::string(host) + ":" + std::to_string(s.port());
}

}  // namespace dyndesk::update
