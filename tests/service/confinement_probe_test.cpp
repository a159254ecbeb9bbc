// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// A service, once confined, cannot read the user's files nor make a Unix socket, and the kernel
// shows it without new privileges and under a seccomp filter. Needs the real confinement.
#include <gtest/gtest.h>

#include "service/frame.h"
#include "tests/service/service_test_support.h"
#include "tests/support/process_tree.h"

namespace dyndesk::servicetest {
namespace {

using namespace std::chrono_literals;

TEST(ConfinedService, RefusesTheUsersFilesAndUnixSocketsAndRunsUnderSeccomp) {
    service::Spawner& spawner = *ProbingSpawner();
    service::Spawner::Service confined =
        spawner.StartService(service::TrustPaths::FromEnvironment());
    ASSERT_GE(confined.channel.get(), 0) << confined.error;
    const net::Deadline deadline{net::SteadyClock::now() + 10s, {}};
    const service::FrameRead probe = service::ReadFrame(confined.channel.get(), &deadline);
    ASSERT_EQ(probe.status, service::FrameRead::Status::Ok);
    EXPECT_EQ(probe.payload, "home: refused; unix socket: refused");
    EXPECT_EQ(testsupport::StatusField(confined.pid, "NoNewPrivs"), "1");
    EXPECT_EQ(testsupport::StatusField(confined.pid, "Seccomp"), "2");
    EXPECT_TRUE(spawner.StopService());
    EXPECT_EQ(testsupport::ProcessState(confined.pid), std::nullopt);
}

// The spawner reads no network but forks every service: it runs without new privileges and
// under the deny-list too, so that nothing it might be made to do can run a program.
TEST(ConfinedService, TheSpawnerRunsWithoutNewPrivilegesUnderSeccomp) {
    const service::Spawner& spawner = *PlainSpawner();
    EXPECT_EQ(testsupport::StatusField(spawner.pid(), "NoNewPrivs"), "1");
    EXPECT_EQ(testsupport::StatusField(spawner.pid(), "Seccomp"), "2");
}

}  // namespace
}  // namespace dyndesk::servicetest
