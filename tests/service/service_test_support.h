// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The spawners of the service tests, started by their main() before any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "service/spawner.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_pki.h"
#include "update/dyndns_update.h"
#include "watch/ip_lookup.h"

namespace dyndesk::servicetest {

// A spawner as the program starts it, but for that.
const std::shared_ptr<service::Spawner>& PlainSpawner();

// A spawner whose services, once confined, try what they must not be able to do and send one
// message of what happened before they serve: "home: <outcome>; chmod home: <outcome>; ...",
// each outcome "refused" (EACCES or EPERM), "absent" (ENOSYS), "done" or the error number.
// The services of both spawners are killed by a call missing from their allow-list.
const std::shared_ptr<service::Spawner>& ProbingSpawner();

// A spawner whose services, once confined, send their whole environment as a result message
// ("NAME=value" a line) before they serve.
const std::shared_ptr<service::Spawner>& EnvironmentSpawner();

// A spawner whose services are told that their seccomp filter failed.
const std::shared_ptr<service::Spawner>& FloorlessSpawner();

// An echo on `port` of localhost, with limits far above what a loopback call takes.
inline watch::EchoEndpoint Echo(std::uint16_t port) {
    using namespace std::chrono_literals;
    watch::EchoEndpoint echo;
    echo.host = "localhost";
    echo.port = port;
    echo.limits.connect = 5s;
    echo.limits.exchange = 5s;
    echo.limits.call = 10s;
    return echo;
}

// An update over plain HTTP, with the same limits.
inline update::UpdateOptions PlainUpdate() {
    using namespace std::chrono_literals;
    update::UpdateOptions options;
    options.defaultScheme = "http";
    options.limits.connect = 5s;
    options.limits.exchange = 5s;
    options.limits.call = 10s;
    return options;
}

// A loopback server with the test PKI's certificate.
inline testsupport::ServerOptions TlsServer() {
    return testsupport::TlsServerOptions(testsupport::TestPki::Get().serverCert,
                                         testsupport::TestPki::Get().serverKey);
}

using testsupport::Reply;

}  // namespace dyndesk::servicetest
