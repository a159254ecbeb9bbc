// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Landlock through its system calls (glibc has no wrapper).

#include <string>
#include <vector>

namespace dyndesk::confine {

// Restricts the calling thread, and every thread it starts later, at Landlock ABI `abi` (1 up
// to the newest this program knows): every file right that ABI has is handled, so nothing may
// be written, created, removed, renamed, linked, truncated (ABI 3), executed or (ABI 5) put
// under a device ioctl, and only `readable` may be read (a folder with all beneath it). From
// ABI 4 no TCP port may be bound (connecting stays open); from ABI 6 no abstract Unix socket
// outside the domain may be reached, and no process outside it signalled. The ruleset attribute
// handed over is as long as that ABI reads. False, with `error` set, when the kernel refused.
bool RestrictWithLandlock(int abi, const std::vector<std::string>& readable, std::string& error);

}  // namespace dyndesk::confine
