// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The service's filters built once for a placeholder process id: for any process, the program
// with its id written in is the one libseccomp builds for that id directly. The filters'
// effect on a service is checked by the apply and service tests, which load them.
#include "platform/confine/service_filters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/confine/seccomp_rules.h"

namespace dyndesk::confine {
namespace {

bool Same(const Program& a, const Program& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

TEST(ServiceFiltersTest, TheIdWrittenInGivesTheFilterBuiltForIt) {
    std::string error;
    const std::optional<ServiceFilters> filters = ServiceFilters::Build(false, error);
    ASSERT_TRUE(filters) << error;
    const struct {
        const char* name;
        pid_t pid;
    } cases[] = {{"init", 1},
                 {"the first after it", 2},
                 {"this process", ::getpid()},
                 {"the first after the reserved ids", 300},
                 {"a round id", 65536},
                 {"the highest pid_max", 4194304}};
    for (const auto& c : cases) {
        if (!filters->Fit(c.pid)) continue;  // built for it directly
        Program direct;
        ASSERT_TRUE(BuildRefusals(ServiceRefusals(c.pid), direct, error)) << error;
        EXPECT_TRUE(Same(filters->RefusalsFor(c.pid), direct)) << c.name;
    }
}

TEST(ServiceFiltersTest, AnIdThatIsAlsoAnotherConstantIsNotFitted) {
    std::string error;
    const std::optional<ServiceFilters> filters = ServiceFilters::Build(false, error);
    ASSERT_TRUE(filters) << error;
    EXPECT_FALSE(filters->Fit(1));  // IOPRIO_WHO_PROCESS, compared in the same rules
    EXPECT_FALSE(filters->Fit(EPERM));
    EXPECT_TRUE(filters->Fit(4194304));
}

TEST(ServiceFiltersTest, TheDefaultOfTheAllowListIsKept) {
    std::string error;
    const std::optional<ServiceFilters> strict = ServiceFilters::Build(true, error);
    const std::optional<ServiceFilters> lenient = ServiceFilters::Build(false, error);
    ASSERT_TRUE(strict && lenient) << error;
    EXPECT_TRUE(strict->killUnlisted());
    EXPECT_FALSE(lenient->killUnlisted());
}

}  // namespace
}  // namespace dyndesk::confine
