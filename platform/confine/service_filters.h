// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The service's two seccomp filters, built once by the process that forks the services and
// loaded by each service as they are: libseccomp's compiling of the rules costs far more than
// the kernel's loading of the result.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/confine/seccomp_filter.h"

namespace dyndesk::confine {

// The refusals name the service's own process id, known only once it is forked: they are built
// for a placeholder id, and each service writes its own where the placeholder stands. Building
// them for two placeholders shows where that is: the two programs may differ in those places
// alone, or the filters are not built. An id that is also one of the filter's other constants
// could be compiled differently (libseccomp merges equal comparisons): such a process builds
// its filters itself.
class ServiceFilters {
  public:
    // Nothing, with `error` set, when a filter could not be built or its placeholder not found.
    static std::optional<ServiceFilters> Build(bool killUnlisted, std::string& error);

    // Whether a call missing from the allow-list kills the service (tests only).
    bool killUnlisted() const { return killUnlisted_; }

    // Whether the built filters hold for the process `self`: its id is none of their other
    // constants.
    bool Fit(pid_t self) const;

    // The refusals as they read for the process `self`, which they fit.
    Program RefusalsFor(pid_t self) const;

    // Loads the refusals for `self`, which they fit, then the allow-list, into this process;
    // false, with `error` set, when the kernel refused one.
    bool Load(pid_t self, std::string& error) const;

  private:
    Program refusals_;
    std::vector<std::size_t> selfAt_;       // the instructions that compare with the process id
    std::vector<std::uint32_t> constants_;  // the refusals' other constants, sorted
    Program allowList_;
    bool killUnlisted_ = false;
};

}  // namespace dyndesk::confine
