// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <utility>

#include "app/run.h"
#include "service/spawner.h"

int main(int argc, char** argv) {
    // First of all, while the process is single-threaded and holds nothing of the user's: the
    // spawner of the network service.
    auto spawner = dyndesk::service::StartSpawner();
    dyndesk::app::AppSeams seams;
    seams.spawner = std::move(spawner);
    return dyndesk::app::RunDyndesk(argc, argv, seams);
}
