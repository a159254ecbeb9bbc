// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/seccomp_rules.h"

#include <asm/termbits.h>  // struct termios2, the size in TCSETS2 and its kin
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

namespace dyndesk::confine {
namespace {

// Each call listed fails with EPERM whatever its arguments, because RefuseAll adds it with no
// condition. A name this architecture lacks is dropped when the filter is built.
void RefuseOtherProcesses(std::vector<Rule>& rules) {
    RefuseAll(
        rules,
        {"execve", "execveat", "ptrace", "process_vm_readv", "process_vm_writev", "mount",
         "umount2", "unshare", "setns", "bpf", "keyctl", "add_key", "request_key", "io_uring_setup",
         "io_uring_enter", "io_uring_register", "perf_event_open", "userfaultfd"},
        EPERM);
}

// What root's capabilities would otherwise let a confined process do to the machine.
void RefuseAdministration(std::vector<Rule>& rules) {
    RefuseAll(rules,
              {"reboot",
               "kexec_load",
               "kexec_file_load",
               "init_module",
               "finit_module",
               "delete_module",
               "swapon",
               "swapoff",
               "acct",
               "quotactl",
               "quotactl_fd",
               "settimeofday",
               "clock_settime",
               "clock_adjtime",
               "adjtimex",
               "sethostname",
               "setdomainname",
               "iopl",
               "ioperm",
               "pivot_root",
               "chroot",
               "open_tree",
               "move_mount",
               "fsopen",
               "fsconfig",
               "fsmount",
               "fspick",
               "mount_setattr",
               "syslog",
               "vhangup",
               "name_to_handle_at",
               "open_by_handle_at"},
              EPERM);
}

void RefuseTerminalControl(std::vector<Rule>& rules) {
    // Each of these requests changes a terminal's settings, types into it or moves its foreground
    // job. Each becomes its own rule, and several rules on ioctl refuse it when any one holds.
    const unsigned long requests[] = {
        TIOCSTI,    TIOCLINUX, TCSETS,  TCSETSW,        TCSETSF,     TCSETS2,   TCSETSW2,
        TCSETSF2,   TCSETA,    TCSETAW, TCSETAF,        TIOCSETD,    TIOCSPGRP, TIOCSCTTY,
        TIOCSWINSZ, TIOCCONS,  TCFLSH,  TIOCSLCKTRMIOS, TIOCVHANGUP, TCXONC,
    };
    for (const unsigned long request : requests) {
        // Only the low 32 bits of the request are compared, so setting bits above them in the
        // 64-bit argument does not get past the rule.
        rules.push_back({"ioctl", EPERM, {Low32Is(1, static_cast<std::uint32_t>(request))}});
    }
}

// Every family below AF_INET, each one between AF_INET and AF_NETLINK but AF_INET6, and every
// one above AF_NETLINK.
void RefuseOtherFamilies(std::vector<Rule>& rules) {
    // Two range rules cover both ends. With AF_INET 2 and AF_NETLINK 16, a family of 0 or 1
    // (AF_UNIX) fails here, and a family of 17 or above fails on the next rule.
    rules.push_back({"socket", EPERM, {Arg(0, SCMP_CMP_LT, AF_INET)}});
    rules.push_back({"socket", EPERM, {Arg(0, SCMP_CMP_GT, AF_NETLINK)}});
    // The families in between are refused one at a time: 3 to 15, less AF_INET6 (10), gives 12
    // rules.
    for (int family = AF_INET + 1; family < AF_NETLINK; ++family) {
        if (family != AF_INET6) {
            rules.push_back(
                {"socket", EPERM, {Arg(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(family))}});
        }
    }
}

}  // namespace

// Appends without clearing, so any rules the caller already put in `rules` stay ahead of these.
void AddSharedRefusals(std::vector<Rule>& rules) {
    RefuseOtherProcesses(rules);
    RefuseAdministration(rules);
    RefuseTerminalControl(rules);
    RefuseOtherFamilies(rules);
}

std::vector<Rule> SpawnerRefusals() {
    std::vector<Rule> rules;
    AddSharedRefusals(rules);
    // The shared refusals leave socketpair open; this rule allows it only for AF_UNIX, so
    // socketpair(AF_INET, ...) fails with EPERM.
    rules.push_back({"socketpair", EPERM, {Arg(0, SCMP_CMP_NE, AF_UNIX)}});
    return rules;
}

}  // namespace dyndesk::confine
