// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Processes as /proc shows them, for the tests of the program's child processes.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace dyndesk::testsupport {

// The processes whose parent is `parent`, zombies included.
std::vector<pid_t> ChildrenOf(pid_t parent);

// `root`'s children, their children and so on, `root` apart.
std::vector<pid_t> DescendantsOf(pid_t root);

// The state letter of /proc/PID/stat ('R', 'S', 'Z', ...); nothing when no such process exists.
std::optional<char> ProcessState(pid_t pid);

// The value of one field of /proc/PID/status ("NoNewPrivs", "Seccomp"), blanks cut; nothing
// when the process or the field is missing.
std::optional<std::string> StatusField(pid_t pid, const std::string& name);

// The number field `field` of /proc/PID/stat, numbered as proc(5) numbers them (6: session,
// 7: tty_nr, 14: utime, 15: stime); nothing when the process or the field is missing.
std::optional<long long> StatNumber(pid_t pid, int field);

// Which of `secrets` are found in the readable memory of `pid` (read through /proc/PID/mem, as
// root can; mappings over 256 MiB, a sanitizer's shadow, are left out); nothing when the
// memory could not be read at all.
std::optional<std::vector<std::string>> SecretsInMemory(pid_t pid,
                                                        const std::vector<std::string>& secrets);

}  // namespace dyndesk::testsupport
