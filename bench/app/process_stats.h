// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <sys/types.h>

#include <vector>

namespace dyndesk::bench {

// Resident memory of a process, in KiB, from /proc/<pid>/status: all of it (VmRSS) and its
// anonymous part (RssAnon: heap and stacks, without mapped library and font files); and from
// /proc/<pid>/smaps_rollup its private part (Private_Clean + Private_Dirty: the pages that no
// other process shares, which is what running this process costs the machine).
// For this process also the heap as malloc sees it, over all its arenas: the bytes in use (a leak
// grows them) and the bytes it holds from the system (which grow as well when freed memory cannot
// be reused). A figure that could not be read is -1.
struct Resident {
    long total = -1;
    long anonymous = -1;
    long priv = -1;
    long heapInUse = -1;
    long heapHeld = -1;
};
Resident ResidentKiB();
// The same of another process, without the heap figures (malloc's view is only this process's).
Resident ResidentKiBOf(pid_t pid);

// CPU time this process has used so far, all threads, user and system, in seconds.
double ProcessCpuSeconds();
// The same of another process, read while it runs (its CPU-time clock: the kernel's count behind
// utime + stime in /proc/<pid>/stat, to the nanosecond rather than the clock tick); -1 when it is
// gone.
double ProcessCpuSecondsOf(pid_t pid);
// The CPU time of a process's children that it has reaped, all of them together (cutime +
// cstime in /proc/<pid>/stat, to the clock tick); -1 when it is gone. A spawner's services that
// came and went between two readings are in it.
double ReapedChildrenCpuSecondsOf(pid_t pid);

// The memory, in KiB, that a group of processes maps and no process outside it maps: each page
// counted once, however many of them map it. Each one's Private_* leaves out the pages that it
// shares with the others (a window and the children that it forked share their executable's and
// the pages from before the fork), which the group as a whole costs the machine all the same.
// A page is the group's when its mapping count (/proc/kpagecount) is the number of times the
// group maps it (/proc/<pid>/pagemap); for one process that is its Private_Clean +
// Private_Dirty. -1 when the page frames cannot be read (the kernel shows them to root only).
long GroupPrivateKiB(const std::vector<pid_t>& pids);

// The running children of a process: from /proc/<pid>/task/*/children where the kernel offers
// them (CONFIG_PROC_CHILDREN), otherwise each process's parent as /proc/*/stat gives it.
std::vector<pid_t> ChildrenOf(pid_t pid);

// A steady clock, in seconds.
double WallSeconds();

}  // namespace dyndesk::bench
