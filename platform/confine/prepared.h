// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// What the process that forks the services makes once for all of them, so that each service
// only loads it: the file part of its Landlock ruleset and its two seccomp filters. Making them
// costs far more than loading them: the ruleset opens every readable path and adds a rule for
// each, and libseccomp compiles the rules. What differs between services, their own process id
// and the TCP ports of their call, each service still adds itself.

#include <optional>
#include <string>

#include "platform/confine/service_filters.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::confine {

struct Prepared {
    std::optional<int> landlockAbiCeiling;  // what it was made for (Policy's fields)
    bool killUnlisted = false;
    int landlockAbi = 0;                    // the ABI fileRuleset is made for; 0: no Landlock
    platform::UniqueFd fileRuleset;         // -1: none made, each service makes its own
    std::optional<ServiceFilters> filters;  // none built: each service builds its own

    // Made over the readable paths of this moment (ReadablePaths), in this process's
    // environment: the services must run in the same one, the trust paths alone. What could not
    // be made is left for each service to make, which reports it if it fails there too.
    static Prepared Make(std::optional<int> landlockAbiCeiling, bool killUnlisted);

    // Whether it was made for a policy with these fields.
    bool For(std::optional<int> ceiling, bool kill) const {
        return landlockAbiCeiling == ceiling && killUnlisted == kill;
    }
};

}  // namespace dyndesk::confine
