// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "bench/app/process_stats.h"

#include <malloc.h>
#include <time.h>

#include <fstream>
#include <string>

namespace dyndesk::bench {

Resident ResidentKiB() {
    Resident r;
    std::ifstream status("/proc/self/status");
    std::string key;
    long value;
    while (status >> key) {
        if (key == "VmRSS:" && status >> value) r.total = value;
        if (key == "RssAnon:" && status >> value) r.anonymous = value;
    }
    std::ifstream rollup("/proc/self/smaps_rollup");
    long privateKiB = 0;
    int found = 0;
    while (rollup >> key) {
        if ((key == "Private_Clean:" || key == "Private_Dirty:") && rollup >> value) {
            privateKiB += value;
            ++found;
        }
    }
    if (found == 2) r.priv = privateKiB;
    const struct mallinfo2 heap = mallinfo2();
    r.heapInUse = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
    r.heapHeld = static_cast<long>((heap.arena + heap.hblkhd) / 1024);
    return r;
}

namespace {
double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
}  // namespace

double ProcessCpuSeconds() {
    return Seconds(CLOCK_PROCESS_CPUTIME_ID);
}

double WallSeconds() {
    return Seconds(CLOCK_MONOTONIC);
}

}  // namespace dyndesk::bench
