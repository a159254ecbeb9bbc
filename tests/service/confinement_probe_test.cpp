// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// A service, once confined, cannot read the user's files, make a Unix socket, create a file, run
// a program, bind a TCP port or signal its parent, at the levels this kernel offers, and the
// kernel shows it without new privileges and under a seccomp filter.
#include <gtest/gtest.h>

#include "platform/confine/landlock.h"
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
    // A TCP port is refused from Landlock ABI 4 on, a signal out of the service from ABI 6.
    const int abi = confine::KernelLandlockAbi();
    const std::string expected =
        std::string(abi >= 1 ? "home: refused" : "home: done") +
        "; unix socket: refused; create in /tmp: " + (abi >= 1 ? "refused" : "done") +
        "; program: refused; bind: " + (abi >= 4 ? "refused" : "done") +
        "; signal parent: " + (abi >= 6 ? "refused" : "done");
    EXPECT_EQ(probe.payload, expected);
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
