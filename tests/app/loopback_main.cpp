// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The program as shipped, but asking a loopback echo service on a fixed test port, with a
// shorter tick: for the end-to-end test only, never installed.
#include <chrono>
#include <utility>

#include "app/run.h"
#include "service/spawner.h"
#include "service/spawner_exec.h"

int main(int argc, char** argv) {
    dyndesk::service::RunSpawnerIfAsked(argc, argv);
    auto spawner = dyndesk::service::StartSpawner();
    dyndesk::app::AppSeams seams;
    seams.spawner = std::move(spawner);
    seams.echo.host = "localhost";
    seams.echo.port = DYNDESK_LOOPBACK_ECHO_PORT;
    seams.tick = std::chrono::milliseconds(DYNDESK_LOOPBACK_TICK_MS);
    return dyndesk::app::RunDyndesk(argc, argv, seams);
}
