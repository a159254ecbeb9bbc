// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

namespace dyndesk::bench {

// Resident memory of this process, in KiB, from /proc/self/status: all of it (VmRSS) and its
// anonymous part (RssAnon: heap and stacks, without mapped library and font files); and from
// /proc/self/smaps_rollup its private part (Private_Clean + Private_Dirty: the pages that no
// other process shares, which is what running this process costs the machine).
// Also the heap as malloc sees it, over all its arenas: the bytes in use (a leak grows them) and
// the bytes it holds from the system (which grow as well when freed memory cannot be reused).
struct Resident {
    long total = -1;
    long anonymous = -1;
    long priv = -1;
    long heapInUse = -1;
    long heapHeld = -1;
};
Resident ResidentKiB();

// CPU time this process has used so far, all threads, user and system, in seconds.
double ProcessCpuSeconds();

// A steady clock, in seconds.
double WallSeconds();

}  // namespace dyndesk::bench
