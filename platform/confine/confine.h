// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dyndesk::confine {

struct Prepared;

// The process a policy confines; each has one filter of its own.
enum class Process { Spawner, Service };

// What a process that reads the network may keep once it has confined itself.
struct Policy {
    Process process = Process::Service;
    // The one descriptor kept open besides standard error: the channel to the window.
    int channelFd = -1;
    // Keep standard error open (the status line and later diagnostics go there).
    bool keepStderr = true;
    // The TCP ports the process may connect to, where Landlock has a network right (ABI >= 4).
    std::vector<std::uint16_t> connectPorts;
    // Treat the kernel as offering at most this Landlock ABI; 0 means no Landlock at all. Tests
    // use it to check the lower levels; the program never sets it.
    std::optional<int> landlockAbiCeiling;
    // Tests only: a system call missing from the allow-list kills the process instead of
    // failing with EPERM, so that the suite sees it.
    bool killUnlisted = false;
    // The service's ruleset and filters, made by its parent before the fork (prepared.h); null,
    // or made for other fields than these: made here.
    const Prepared* prepared = nullptr;
};

// What was applied. Each flag is true only when the kernel accepted that restriction.
struct Report {
    bool noNewPrivs = false;
    bool notDumpable = false;
    bool fileSizeZero = false;
    bool descriptorsClosed = false;
    int kernelLandlockAbi = 0;       // the ABI the kernel offers; 0: none
    bool landlockTurnedOff = false;  // the kernel has Landlock, but this system turned it off
    int landlockAbi = 0;             // the ABI the ruleset was built for; 0: no Landlock
    bool landlockFiles = false;      // reads limited, no write, create, remove or execute
    bool seccomp = false;            // the process's filter is loaded
    // Why a restriction the kernel offers could not be applied; empty when none failed.
    std::string failure;

    // No new privileges and the seccomp filter: the floor a service may not run without.
    bool FloorHeld() const { return noNewPrivs && seccomp; }

    // One line for standard error, naming what was applied and then what is missing, e.g.
    // "dyndesk network service: confined: no-new-privs, not dumpable, file size limit 0,
    // descriptors closed, Landlock ABI 7 (files, truncate, TCP ports, device ioctl, scopes),
    // seccomp", or with "; missing: Landlock ABI 2: no truncate rule, no TCP port rule, no
    // device ioctl rule, no scopes" after it. What Landlock covers follows from its ABI.
    std::string StatusLine() const;
};

// Confines the calling process for good. Call it while the process is single-threaded, before
// it reads a byte from the network: every thread started later inherits the confinement.
// Never throws; what could not be applied is in the report. When standard error is kept, the
// status line is written there just before the file-size limit, so that it reaches a standard
// error that is a regular file (a session's error log) too. SIGXFSZ is ignored, so that a later
// write past the limit fails with EFBIG rather than ending the process.
Report Apply(const Policy& policy);

// The lighter confinement of a process that forks the confined ones and so must still make
// their channels: no new privileges, not dumpable, and the spawner's seccomp filter (socket
// pairs of AF_UNIX left open, fork kept). No Landlock and no file-size limit: the children it
// forks add theirs, and write their status line before their own limit. Never throws; false,
// with `error` set, when a restriction was refused.
bool ConfineForker(std::string& error);

}  // namespace dyndesk::confine
