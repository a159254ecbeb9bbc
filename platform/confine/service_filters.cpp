// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/service_filters.h"

#include <algorithm>

#include "platform/confine/seccomp_rules.h"

namespace dyndesk::confine {
namespace {

// Two ids above any pid_max the kernel allows (2^22), so that no other constant of the filter
// is taken for them.
constexpr std::uint32_t kPlaceholder = 0x40000001;
constexpr std::uint32_t kOtherPlaceholder = 0x40000002;

bool SameBut(const sock_filter& a, const sock_filter& b) {
    return a.code == b.code && a.jt == b.jt && a.jf == b.jf;
}

// Where `a` (for kPlaceholder) and `b` (for kOtherPlaceholder) hold their placeholder; false
// when they differ in any other way, or nowhere.
bool PlaceholderAt(const Program& a, const Program& b, std::vector<std::size_t>& at) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (SameBut(a[i], b[i]) && a[i].k == b[i].k) continue;
        if (!SameBut(a[i], b[i]) || a[i].k != kPlaceholder || b[i].k != kOtherPlaceholder)
            return false;
        at.push_back(i);
    }
    return !at.empty();
}

}  // namespace

std::optional<ServiceFilters> ServiceFilters::Build(bool killUnlisted, std::string& error) {
    ServiceFilters filters;
    filters.killUnlisted_ = killUnlisted;
    const std::vector<Rule> refusals = ServiceRefusals(static_cast<pid_t>(kPlaceholder));
    Program other;
    if (!BuildRefusals(refusals, filters.refusals_, error) ||
        !BuildRefusals(ServiceRefusals(static_cast<pid_t>(kOtherPlaceholder)), other, error) ||
        !BuildAllowList(refusals, ServiceAllowedCalls(), killUnlisted, filters.allowList_, error)) {
        return std::nullopt;
    }
    if (!PlaceholderAt(filters.refusals_, other, filters.selfAt_)) {
        error = "seccomp: the process id's place in the filter could not be found";
        return std::nullopt;
    }
    for (const sock_filter& instruction : other) filters.constants_.push_back(instruction.k);
    std::sort(filters.constants_.begin(), filters.constants_.end());
    return filters;
}

bool ServiceFilters::Fit(pid_t self) const {
    const auto id = static_cast<std::uint32_t>(self);
    return self > 0 && id != kPlaceholder &&
           !std::binary_search(constants_.begin(), constants_.end(), id);
}

Program ServiceFilters::RefusalsFor(pid_t self) const {
    Program program = refusals_;
    for (const std::size_t i : selfAt_) program[i].k = static_cast<std::uint32_t>(self);
    return program;
}

bool ServiceFilters::Load(pid_t self, std::string& error) const {
    return LoadProgram(RefusalsFor(self), error) && LoadProgram(allowList_, error);
}

}  // namespace dyndesk::confine
