// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// What the process that forks the services makes once for all of them, so that each service
// only loads it: the file part of its Landlock ruleset and its two seccomp filters. Making them
// costs far more than loading them: the ruleset opens every readable path and adds a rule for
// each, and libseccomp compiles the rules. What differs between services, their own process id
// and the TCP ports of their call, each service still adds itself.

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/confine/service_filters.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::confine {

// What a path led to when a rule was made for it: the file or folder (a rule holds that inode,
// whatever the path leads to later) and, for a folder, when its entries last changed.
struct PathMark {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    timespec entriesChanged{};  // a folder's modification time; zero for a file
    bool operator==(const PathMark& other) const;
    static PathMark Of(const std::string& path);  // device and inode 0 when it is gone
};

struct Prepared {
    std::optional<int> landlockAbiCeiling;  // what it was made for (Policy's fields)
    bool killUnlisted = false;
    int landlockAbi = 0;                    // the ABI fileRuleset is made for; 0: no Landlock
    platform::UniqueFd fileRuleset;         // -1: none made, each service makes its own
    std::optional<ServiceFilters> filters;  // none built: each service builds its own
    std::vector<PathMark> granted;          // the paths fileRuleset lets a service read

    // Made over the readable paths of this moment (ReadablePaths), in this process's
    // environment: the services must run in the same one, the trust paths alone. What could not
    // be made is left for each service to make, which reports it if it fails there too.
    static Prepared Make(std::optional<int> landlockAbiCeiling, bool killUnlisted);
    // The same over `readable` in place of ReadablePaths() (tests).
    static Prepared Make(std::optional<int> landlockAbiCeiling, bool killUnlisted,
                         const std::vector<std::string>& readable);

    // Whether every path the ruleset grants still leads to what it led to, folders unchanged:
    // a file written anew by rename (as resolv.conf is when the network changes) is another
    // inode, which the ruleset does not grant, and a folder's new entry may be a link to a file
    // that it does not grant either. A ruleset that is no longer current is made again.
    bool StillCurrent() const;

    // Whether it was made for a policy with these fields.
    bool For(std::optional<int> ceiling, bool kill) const {
        return landlockAbiCeiling == ceiling && killUnlisted == kill;
    }
};

}  // namespace dyndesk::confine
