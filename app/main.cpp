// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <cstdio>
#include <exception>
#include <memory>

#include "app/run.h"
#include "service/spawner.h"
#include "service/spawner_exec.h"

int main(int argc, char** argv) {
    // A spawner that replaces one that ended is this program's file executed again: it serves
    // the window from here and never reaches the window's code.
    dyndesk::service::RunSpawnerIfAsked(argc, argv);
    dyndesk::app::AppSeams seams;
    // First of all, while the process is single-threaded and holds nothing of the user's: the
    // spawner of the network service. Without one (the system refused the fork), the window
    // still runs, and each lookup and update logs that the service was not started.
    try {
        seams.spawner = dyndesk::service::StartSpawner();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "dyndesk: the network service cannot be started: %s\n",
                     failure.what());
    }
    return dyndesk::app::RunDyndesk(argc, argv, seams);
}
