// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Seccomp filters built with libseccomp from lists of rules.

#include <linux/filter.h>
#include <seccomp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dyndesk::confine {

// One refusal: `call` fails with `error` when every comparison of `when` holds (always, when
// `when` is empty). Several rules for one call refuse it when any of them holds.
struct Rule {
    const char* call;
    int error;
    std::vector<scmp_arg_cmp> when;
};

// Refusals of `calls`, each with `error` and no condition, appended to `rules`.
void RefuseAll(std::vector<Rule>& rules, const std::vector<const char*>& calls, int error);

// A comparison of argument `arg` (0 to 5) with `value`; for SCMP_CMP_MASKED_EQ `value` is the
// mask and `masked` what the argument must give under it.
scmp_arg_cmp Arg(unsigned arg, scmp_compare op, std::uint64_t value, std::uint64_t masked = 0);

// A comparison of argument `arg` of the low 32 bits only: the kernel reads an int argument so,
// and a refusal must not be dodged by bits above it.
scmp_arg_cmp Low32Is(unsigned arg, std::uint32_t value);

// A comparison that holds when `bits` of argument `arg` are all set.
scmp_arg_cmp HasBits(unsigned arg, std::uint64_t bits);

// Loads a filter that lets every call through but the refusals of `rules`. False, with `error`
// set, when it could not be built or loaded. A call this architecture lacks is left out.
bool LoadRefusals(const std::vector<Rule>& rules, std::string& error);

// Loads a filter that lets through only the calls of `allowed` and every call that `rules` name
// (a filter loaded before decides those), and refuses every other call with EPERM, or, with
// `killUnlisted`, kills the process. False, with `error` set, when it could not be loaded.
bool LoadAllowList(const std::vector<Rule>& rules, const std::vector<const char*>& allowed,
                   bool killUnlisted, std::string& error);

// A filter as the kernel takes it: libseccomp's rules compiled to BPF.
using Program = std::vector<sock_filter>;

// The filters of LoadRefusals and LoadAllowList, built into `program` and not loaded, so that a
// process forked later loads them without building them again. False, with `error` set, when
// they could not be built.
bool BuildRefusals(const std::vector<Rule>& rules, Program& program, std::string& error);
bool BuildAllowList(const std::vector<Rule>& rules, const std::vector<const char*>& allowed,
                    bool killUnlisted, Program& program, std::string& error);

// Loads a built filter into this process, as libseccomp would (no-new-privs must be set
// already). False, with `error` set, when the kernel refused it.
bool LoadProgram(const Program& program, std::string& error);

}  // namespace dyndesk::confine
