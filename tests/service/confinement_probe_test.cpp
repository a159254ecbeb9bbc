// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// A service, once confined, cannot read the user's files (where Landlock is offered), change
// them, make a Unix socket, create a file, run a program, fork, bind a port, signal its parent
// or touch its terminal; its threads still start and names in /etc/hosts are still found, and
// the kernel shows it without new privileges and under seccomp.
#include <gtest/gtest.h>

#include "platform/confine/landlock.h"
#include "service/messages.h"
#include "service/wire.h"
#include "tests/service/service_test_support.h"
#include "tests/support/process_tree.h"

namespace dyndesk::servicetest {
namespace {

using namespace std::chrono_literals;

TEST(ConfinedService, RefusesTheUsersFilesAndUnixSocketsAndRunsUnderSeccomp) {
    service::Spawner& spawner = *ProbingSpawner();
    service::ServiceHandle confined = spawner.StartService(
        service::ServiceRole::Lookup, service::TrustPaths::FromEnvironment(), {443, 53});
    ASSERT_GE(confined.channel.get(), 0) << confined.error;
    const net::Deadline deadline{net::SteadyClock::now() + 10s, {}};
    const service::FrameRead report = service::ReadFrame(confined.channel.get(), &deadline);
    ASSERT_EQ(report.status, service::FrameRead::Status::Ok);
    const std::optional<service::ConfinementNote> note = service::DecodeConfinement(report.payload);
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->floorHeld) << note->why;
    const service::FrameRead probe = service::ReadFrame(confined.channel.get(), &deadline);
    ASSERT_EQ(probe.status, service::FrameRead::Status::Ok);
    // Reading the user's files is Landlock's alone; the filter refuses the rest on any kernel.
    const std::string home = confine::KernelLandlockAbi() >= 1 ? "refused" : "done";
    const std::string expected = "home: " + home +
                                 "; chmod home: refused; unix socket: refused; create in /tmp: "
                                 "refused; program: refused; fork: refused; clone3: absent; "
                                 "thread: done; bind: refused; signal parent: refused; TIOCSTI: "
                                 "refused; TCSETS: refused; lookup: done";
    EXPECT_EQ(probe.payload, expected);
    EXPECT_EQ(testsupport::StatusField(confined.pid, "NoNewPrivs"), "1");
    EXPECT_EQ(testsupport::StatusField(confined.pid, "Seccomp"), "2");
    EXPECT_TRUE(spawner.StopService(service::ServiceRole::Lookup));
    EXPECT_EQ(testsupport::ProcessState(confined.pid), std::nullopt);
}

// The spawner reads no network but forks every service: it runs without new privileges and
// under a filter of its own too, so that nothing it might be made to do can run a program.
TEST(ConfinedService, TheSpawnerRunsWithoutNewPrivilegesUnderSeccomp) {
    const service::Spawner& spawner = *PlainSpawner();
    EXPECT_EQ(testsupport::StatusField(spawner.pid(), "NoNewPrivs"), "1");
    EXPECT_EQ(testsupport::StatusField(spawner.pid(), "Seccomp"), "2");
}

}  // namespace
}  // namespace dyndesk::servicetest
