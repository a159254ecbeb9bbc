// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// GoogleTest main for the tests that build the window: the network service's spawner first,
// while the process is single-threaded, then one application object for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include "service/spawner.h"
#include "service/spawner_exec.h"
#include "tests/app/window_support.h"

int main(int argc, char** argv) {
    dyndesk::service::RunSpawnerIfAsked(argc, argv);
    dyndesk::apptest::UseSpawner(dyndesk::service::StartSpawner());
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    dyndesk::apptest::UseSpawner(nullptr);
    return result;
}
