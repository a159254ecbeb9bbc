// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <array>
#include <cstdio>
#include <string>

// The keys of the figures that the window benchmark's children print as "key value" lines, one
// home for both sides: the children print by these names and the driver reads by them, and a
// figure that a child's kind must print and did not fails the run with its key.
namespace dyndesk::bench::figure {

inline constexpr const char* kError = "error";  // followed by the child's fault
inline constexpr const char* kTicksBeforeStart = "ticks_before_start";
inline constexpr const char* kRssStart = "rss_start";
inline constexpr const char* kRssEnd = "rss_end";
inline constexpr const char* kAnonStart = "anon_start";
inline constexpr const char* kAnonEnd = "anon_end";
inline constexpr const char* kPrivateStart = "private_start";
inline constexpr const char* kPrivateEnd = "private_end";
inline constexpr const char* kHeapUsedStart = "heap_used_start";
inline constexpr const char* kHeapUsedEnd = "heap_used_end";
inline constexpr const char* kHeapHeldStart = "heap_held_start";
inline constexpr const char* kHeapHeldEnd = "heap_held_end";
inline constexpr const char* kLinesStart = "lines_start";
inline constexpr const char* kLinesEnd = "lines_end";
inline constexpr const char* kCpuPerTickUs = "cpu_per_tick_us";
inline constexpr const char* kWallPerTickUs = "wall_per_tick_us";
inline constexpr const char* kPid = "pid";
// A window with helper processes: 1 when kPrivateStart and kPrivateEnd count each page of the
// group once (GroupPrivateKiB), 0 when they are the sums of each process's own private memory,
// which leave out the pages that the processes share among themselves.
inline constexpr const char* kPrivateOfGroup = "private_of_group";
// Not printed by a child: the driver's name for the instructions that valgrind counted in one
// process, or in all of a child's processes together.
inline constexpr const char* kInstructions = "instructions";

// What every window child prints (window_probe), and what the floor client prints.
inline constexpr std::array kWindowKeys{
    kTicksBeforeStart, kRssStart,   kRssEnd,        kAnonStart,    kAnonEnd,
    kPrivateStart,     kPrivateEnd, kHeapUsedStart, kHeapUsedEnd,  kHeapHeldStart,
    kHeapHeldEnd,      kLinesStart, kLinesEnd,      kCpuPerTickUs, kWallPerTickUs};
// The dyndesk window's processes: the window, the network service's spawner and the service.
// Its memory and CPU figures above are the sums over the three, and each one's own are printed
// as "<part>_<key>" (PartKey) as well.  Its kPrivateOfGroup says how its private sums were
// taken.
inline constexpr std::array kParts{"window", "spawner", "service"};
inline constexpr std::array kPartKeys{kPid,    kPrivateStart, kPrivateEnd,  kRssStart,
                                      kRssEnd, kAnonEnd,      kCpuPerTickUs};
inline constexpr std::array kFloorKeys{kPrivateStart, kPrivateEnd,   kRssEnd,
                                       kAnonEnd,      kCpuPerTickUs, kWallPerTickUs};

inline std::string PartKey(const char* part, const char* key) {
    return std::string(part) + "_" + key;
}

// One figure's line on standard output.
inline void Print(const std::string& key, double value) {
    std::printf("%s %.3f\n", key.c_str(), value);
}

}  // namespace dyndesk::bench::figure
