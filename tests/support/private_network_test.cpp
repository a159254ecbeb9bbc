// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// What RunInPrivateNetwork makes of work that cannot have what it needs here, and of work that
// fails.
#include "tests/support/private_network.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

namespace dyndesk::testsupport {
namespace {

using Outcome = PrivateNetworkRun::Outcome;

TEST(RunInPrivateNetwork, WorkThatCannotHavePrivateMountsIsSkippedWithTheReason) {
    // As in a chroot whose root is not a mount point.
    const PrivateNetworkRun run = RunInPrivateNetwork([]() -> std::vector<std::string> {
        throw PrivateNetworkUnavailable(
            "its mounts cannot be made private: mount --make-rprivate /: Invalid argument");
    });
    EXPECT_EQ(run.outcome, Outcome::Skipped) << run.reason;
    if (::geteuid() != 0 || run.reason.find("unshare(CLONE_NEWNET)") != std::string::npos) {
        GTEST_SKIP() << run.reason;  // skipped before the work ran
    }
    EXPECT_NE(run.reason.find("mount --make-rprivate /: Invalid argument"), std::string::npos)
        << run.reason;
}

TEST(RunInPrivateNetwork, WorkThatFailsOtherwiseIsAFailure) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
    const PrivateNetworkRun run = RunInPrivateNetwork([]() -> std::vector<std::string> {
        throw std::runtime_error("bind 127.0.0.1:53: Address already in use");
    });
    if (run.outcome == Outcome::Skipped) GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.outcome, Outcome::Failed);
    EXPECT_NE(run.reason.find("bind 127.0.0.1:53: Address already in use"), std::string::npos)
        << run.reason;
}

}  // namespace
}  // namespace dyndesk::testsupport
