// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/prepared.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/confine/landlock.h"
#include "platform/confine/readable_paths.h"

namespace dyndesk::confine {

// Two marks are equal only when path, device, inode and both parts of the folder time (seconds and
// nanoseconds) match; a file's time is zero on both sides, so for a file only path, device and
// inode decide.
bool PathMark::operator==(const PathMark& other) const {
    return path == other.path && device == other.device && inode == other.inode &&
           entriesChanged.tv_sec == other.entriesChanged.tv_sec &&
           entriesChanged.tv_nsec == other.entriesChanged.tv_nsec;
}

PathMark PathMark::Of(const std::string& path) {
    PathMark mark;
    mark.path = path;
    struct stat st {};
    // A path that stat cannot reach keeps device, inode and time at zero, so a later mark that
    // finds it again differs from this one.
    if (::stat(path.c_str(), &st) != 0) return mark;
    mark.device = st.st_dev;
    mark.inode = st.st_ino;
    // Only a folder gets a time: a new entry changes it, while a file changed in place keeps the
    // inode that its rule already holds.
    if (S_ISDIR(st.st_mode)) mark.entriesChanged = st.st_mtim;
    return mark;
}

Prepared Prepared::Make(std::optional<int> landlockAbiCeiling, bool killUnlisted) {
    return Make(landlockAbiCeiling, killUnlisted, ReadablePaths());
}

Prepared Prepared::Make(std::optional<int> landlockAbiCeiling, bool killUnlisted,
                        const std::vector<std::string>& readable) {
    Prepared p;
    p.landlockAbiCeiling = landlockAbiCeiling;
    p.killUnlisted = killUnlisted;
    // One error string serves every step and is then dropped; whatever failed is left unset for
    // the service to make and report.
    std::string error;  // what fails here fails again in the service, which reports it
    const int abi = LandlockAbiToUse(KernelLandlockOffer().abi, landlockAbiCeiling);
    if (abi > 0) {
        // Marked before the rules are made: a change in between shows at the next look.
        for (const std::string& path : readable) p.granted.push_back(PathMark::Of(path));
        p.fileRuleset = MakeFileRuleset(abi, readable, error);
        // landlockAbi becomes nonzero only with a valid ruleset, so a nonzero landlockAbi means
        // fileRuleset can be loaded.
        if (p.fileRuleset.get() >= 0) p.landlockAbi = abi;
    }
    p.filters = ServiceFilters::Build(killUnlisted, error);
    return p;
}

// With no granted paths, as when the ABI is 0, all_of returns true, so such a value never counts
// as stale.
bool Prepared::StillCurrent() const {
    return std::all_of(granted.begin(), granted.end(),
                       [](const PathMark& mark) { return PathMark::Of(mark.path) == mark; });
}

}  // namespace dyndesk::confine
