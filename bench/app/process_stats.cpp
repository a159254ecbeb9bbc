// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "bench/app/process_stats.h"

#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

#include "platform/posix/unique_fd.h"

namespace dyndesk::bench {

namespace {

// The memory figures of /proc/<process> ("self" or a process id).
Resident ResidentAt(const std::string& process) {
    // Each figure keeps the -1 that Resident starts with when its key is not found or the file
    // cannot be opened, since an unopened stream yields no keys.
    Resident r;
    std::ifstream status("/proc/" + process + "/status");
    std::string key;
    long value;
    while (status >> key) {
        // Values in status are followed by a "kB" unit, which the next pass reads as a key that
        // matches nothing.
        if (key == "VmRSS:" && status >> value) r.total = value;
        if (key == "RssAnon:" && status >> value) r.anonymous = value;
    }
    std::ifstream rollup("/proc/" + process + "/smaps_rollup");
    long privateKiB = 0;
    int found = 0;
    while (rollup >> key) {
        if ((key == "Private_Clean:" || key == "Private_Dirty:") && rollup >> value) {
            privateKiB += value;
            ++found;
        }
    }
    // priv is set only when two Private_ values were read, so a rollup that lacks one gives -1
    // rather than half the figure.
    if (found == 2) r.priv = privateKiB;
    return r;
}

double Seconds(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The parent's id in a /proc/<pid>/stat line, after the command name in parentheses (which may
// itself hold spaces and parentheses); -1 when the line is not one.
pid_t ParentInStat(const std::string& stat) {
    // The last ')' ends the command name even when the name holds ')'.
    const std::size_t close = stat.rfind(')');
    // With "7 (x) S 1 ...", close is 4 and close + 4 is 8, the first digit of the parent's id; a
    // line too short for that gives -1.
    if (close == std::string::npos || close + 4 >= stat.size()) return -1;
    return static_cast<pid_t>(std::atol(stat.c_str() + close + 4));  // ") S <ppid>"
}

// Page frame -> the number of times a group of processes maps it.
using FrameCounts = std::unordered_map<std::uint64_t, std::uint64_t>;

// Adds the frames of one process's present pages; false when they cannot be read.
bool AddFrames(pid_t pid, FrameCounts& frames) {
    // A pagemap entry has the present flag in bit 63 and the page frame in bits 0 to 54.
    constexpr std::uint64_t kPresent = 1ULL << 63;
    constexpr std::uint64_t kFrame = (1ULL << 55) - 1;
    const std::string at = "/proc/" + std::to_string(pid);
    const platform::UniqueFd pagemap(::open((at + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC));
    std::ifstream maps(at + "/maps");
    if (pagemap.get() < 0 || !maps) return false;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::vector<std::uint64_t> entries;
    for (std::string line; std::getline(maps, line);) {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (!(range >> std::hex >> start >> dash >> end) ||
            line.find("[vsyscall]") != std::string::npos)
            continue;
        // Each page of the range has one 8-byte entry, at the page's number times 8: with
        // 4096-byte pages, start 0x400000 reads from offset 8192.
        entries.resize((end - start) / page);
        const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
        // A short read fails the whole process, and so the group.
        if (::pread(pagemap.get(), entries.data(), static_cast<std::size_t>(bytes),
                    static_cast<off_t>(start / page * sizeof(std::uint64_t))) != bytes)
            return false;
        for (const std::uint64_t e : entries) {
            if (!(e & kPresent)) continue;
            // A present page with frame 0 means that the kernel hides frames, so no count could be
            // right.
            if ((e & kFrame) == 0) return false;  // frames hidden: not root
            // The map counts how many times the group maps each frame, over all its processes.
            ++frames[e & kFrame];
        }
    }
    return true;
}

}  // namespace

long GroupPrivateKiB(const std::vector<pid_t>& pids) {
    FrameCounts frames;
    for (const pid_t pid : pids)
        if (!AddFrames(pid, frames)) return -1;
    const platform::UniqueFd counts(::open("/proc/kpagecount", O_RDONLY | O_CLOEXEC));
    if (counts.get() < 0) return -1;
    long pages = 0;
    for (const auto& [frame, mapped] : frames) {
        std::uint64_t count = 0;
        // kpagecount holds one 64-bit mapping count per frame, at the frame's number times 8.
        if (::pread(counts.get(), &count, sizeof count, static_cast<off_t>(frame * sizeof count)) !=
            sizeof count)
            return -1;
        // A frame mapped twice by a window and once by its child, with a count of 3, is counted
        // once; with a count of 4, a process outside the group maps it too, and it is left out.
        if (count == mapped) ++pages;
    }
    // 250 pages of 4096 bytes give 250 * 4096 / 1024 = 1000 KiB.
    return pages * ::sysconf(_SC_PAGESIZE) / 1024;
}

Resident ResidentKiB() {
    Resident r = ResidentAt("self");
    const struct mallinfo2 heap = mallinfo2();
    // In use is the arenas' allocated bytes plus the blocks malloc got by mmap; held is the
    // arenas' whole size plus those same blocks.
    r.heapInUse = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
    r.heapHeld = static_cast<long>((heap.arena + heap.hblkhd) / 1024);
    return r;
}

Resident ResidentKiBOf(pid_t pid) {
    return ResidentAt(std::to_string(pid));
}

double ProcessCpuSeconds() {
    return Seconds(CLOCK_PROCESS_CPUTIME_ID);
}

double ProcessCpuSecondsOf(pid_t pid) {
    clockid_t clock;
    // This fails when the process is gone or its clock cannot be had, which gives -1.
    if (clock_getcpuclockid(pid, &clock) != 0) return -1;
    return Seconds(clock);
}

double ReapedChildrenCpuSecondsOf(pid_t pid) {
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat)) return -1;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // After the name: state, ppid, ... utime, stime, then cutime and cstime, the 14th and 15th.
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The loop skips the 13 fields from the state to stime.
    for (int i = 0; i < 13 && fields >> field; ++i) {
    }
    double cutime = 0, cstime = 0;
    if (!(fields >> cutime >> cstime)) return -1;
    // Times are in clock ticks: 250 ticks at 100 per second give 2.5 s.
    return (cutime + cstime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    namespace fs = std::filesystem;
    std::vector<pid_t> children;
    std::error_code e;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    // The main thread's children file tells whether the kernel offers them; each thread lists the
    // children that it made, so every task's list is read.
    if (fs::exists(tasks / std::to_string(pid) / "children", e)) {
        for (const auto& task : fs::directory_iterator(tasks, e)) {
            std::ifstream list(task.path() / "children");
            for (long child; list >> child;) children.push_back(static_cast<pid_t>(child));
        }
        return children;
    }
    // Without those lists, every numeric /proc entry's parent is read; a process that ends
    // meanwhile has no stat line and is passed over.
    for (const auto& entry : fs::directory_iterator("/proc", e)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream statFile(entry.path() / "stat");
        std::string stat;
        if (std::getline(statFile, stat) && ParentInStat(stat) == pid)
            children.push_back(static_cast<pid_t>(std::atol(name.c_str())));
    }
    return children;
}

double WallSeconds() {
    // A monotonic clock does not move when the system time is set.
    return Seconds(CLOCK_MONOTONIC);
}

}  // namespace dyndesk::bench
