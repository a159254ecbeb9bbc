// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/prepared.h"

#include "platform/confine/landlock.h"
#include "platform/confine/readable_paths.h"

namespace dyndesk::confine {

Prepared Prepared::Make(std::optional<int> landlockAbiCeiling, bool killUnlisted) {
    Prepared p;
    p.landlockAbiCeiling = landlockAbiCeiling;
    p.killUnlisted = killUnlisted;
    std::string error;  // what fails here fails again in the service, which reports it
    const int abi = LandlockAbiToUse(KernelLandlockOffer().abi, landlockAbiCeiling);
    if (abi > 0) {
        p.fileRuleset = MakeFileRuleset(abi, ReadablePaths(), error);
        if (p.fileRuleset.get() >= 0) p.landlockAbi = abi;
    }
    p.filters = ServiceFilters::Build(killUnlisted, error);
    return p;
}

}  // namespace dyndesk::confine
