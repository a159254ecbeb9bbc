// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Landlock through its system calls (glibc has no wrapper).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace dyndesk::confine {

// What the kernel says of Landlock: the ABI it offers (0: none), and, when none, whether the
// kernel has Landlock but this system turned it off (EOPNOTSUPP) rather than lacking it
// (ENOSYS).
struct LandlockOffer {
    int abi = 0;
    bool turnedOff = false;
};
LandlockOffer KernelLandlockOffer();

// The Landlock ABI this kernel offers (0: none).
int KernelLandlockAbi();

// The ABI to build the ruleset for: the kernel's, held at the newest one this program knows and
// at `ceiling` (below 0 counts as 0, no Landlock).
int LandlockAbiToUse(int kernelAbi, std::optional<int> ceiling);

// Restricts the calling thread, and every thread it starts later, at Landlock ABI `abi` (1 up
// to the newest this program knows): every file right that ABI has is handled, so nothing may
// be written, created, removed, renamed, linked, truncated (ABI 3), executed or (ABI 5) put
// under a device ioctl, and only `readable` may be read (a folder with all beneath it). From
// ABI 4 no TCP port may be bound, and TCP connect reaches `connectPorts` alone (none when the
// list is empty); from ABI 6 no abstract Unix socket outside the domain may be reached, nor a
// process outside it signalled. Each ruleset is as long as that ABI reads, so that an older
// kernel accepts it. False, with `error` set, when the kernel refused.
bool RestrictWithLandlock(int abi, const std::vector<std::string>& readable,
                          const std::vector<std::uint16_t>& connectPorts, std::string& error);

// The same in two steps, for a process that forks many confined ones: the file part (the file
// rights, `readable` and the scopes) made once, before the forks; -1, with `error` set, when the
// kernel refused.
platform::UniqueFd MakeFileRuleset(int abi, const std::vector<std::string>& readable,
                                   std::string& error);
// Then, in each forked process, that ruleset and, from ABI 4, a second one of its own for TCP,
// whose rules are the ports of that process's call. Landlock keeps what both allow.
bool RestrictWithRuleset(int abi, int fileRuleset, const std::vector<std::uint16_t>& connectPorts,
                         std::string& error);

}  // namespace dyndesk::confine
