// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The service's refusals beyond the ones it shares with the spawner (seccomp_rules.h).
#include <fcntl.h>
#include <linux/ioprio.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/confine/seccomp_rules.h"

namespace dyndesk::confine {
namespace {

void RefuseWrites(std::vector<Rule>& rules) {
    // O_RDONLY is 0, so a read-only open sets none of these bits and passes. Each flag is its own
    // rule, so O_RDWR|O_CLOEXEC is refused by the O_RDWR rule alone. The flags are argument 1 of
    // open and argument 2 of openat.
    for (const int flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC}) {
        const auto bits = static_cast<std::uint64_t>(flag);
        rules.push_back({"open", EPERM, {HasBits(1, bits)}});
        rules.push_back({"openat", EPERM, {HasBits(2, bits)}});
    }
    // openat2 passes its flags in a struct behind a pointer, which a seccomp filter cannot read,
    // so every openat2 call is refused.
    rules.push_back({"openat2", ENOSYS, {}});
    RefuseAll(rules,
              {"creat", "unlink", "unlinkat", "rename", "renameat", "renameat2", "mkdir", "mkdirat",
               "rmdir", "link", "linkat", "symlink", "symlinkat", "mknod", "mknodat"},
              EPERM);
}

// The extended-attribute reads (getxattr, listxattr and their l and f forms) are refused along
// with the writes.
void RefuseMetadata(std::vector<Rule>& rules) {
    RefuseAll(
        rules,
        {"truncate",      "ftruncate",    "fallocate",    "chmod",         "fchmod",
         "fchmodat",      "fchmodat2",    "chown",        "fchown",        "lchown",
         "fchownat",      "utime",        "utimes",       "futimesat",     "utimensat",
         "setxattr",      "lsetxattr",    "fsetxattr",    "removexattr",   "lremovexattr",
         "fremovexattr",  "getxattr",     "lgetxattr",    "fgetxattr",     "listxattr",
         "llistxattr",    "flistxattr",   "inotify_init", "inotify_init1", "inotify_add_watch",
         "fanotify_init", "fanotify_mark"},
        EPERM);
}

// Signals, limits and scheduling of `self` alone.
void RefuseAllButSelf(std::vector<Rule>& rules, pid_t self) {
    // `self` appears only as a compared constant, so ServiceFilters can build these rules for a
    // placeholder id and patch in the real one.
    const auto me = static_cast<scmp_datum_t>(self);
    for (const char* call :
         {"kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo", "sched_setscheduler",
          "sched_setparam", "sched_setaffinity", "sched_setattr"}) {
        // Any first argument but `self` is refused, so kill(0, sig) and kill(-1, sig), which reach
        // a group or every process, fail with EPERM.
        rules.push_back({call, EPERM, {Arg(0, SCMP_CMP_NE, me)}});
    }
    // Both comparisons must hold, so only setting another process's limit (a non-null new-limit
    // pointer) is refused; prlimit64(pid, RLIMIT_NOFILE, NULL, &old) still reads any process's
    // limit.
    rules.push_back({"prlimit64", EPERM, {Arg(0, SCMP_CMP_NE, me), Arg(2, SCMP_CMP_NE, 0)}});
    // These two rules, either of which refuses, leave only which == PRIO_PROCESS with who ==
    // `self`. The ioprio_set pair below works the same way.
    rules.push_back({"setpriority", EPERM, {Arg(0, SCMP_CMP_NE, PRIO_PROCESS)}});
    rules.push_back({"setpriority", EPERM, {Arg(1, SCMP_CMP_NE, me)}});
    rules.push_back({"ioprio_set", EPERM, {Arg(0, SCMP_CMP_NE, IOPRIO_WHO_PROCESS)}});
    rules.push_back({"ioprio_set", EPERM, {Arg(1, SCMP_CMP_NE, me)}});
    for (const int option : {PR_SET_DUMPABLE, PR_SET_MM, PR_SET_PTRACER}) {
        // prctl's option is an int, so only its low 32 bits are compared; every other option
        // passes.
        rules.push_back({"prctl", EPERM, {Low32Is(0, static_cast<std::uint32_t>(option))}});
    }
    RefuseAll(rules,
              {"pidfd_open", "pidfd_getfd", "pidfd_send_signal", "process_madvise",
               "process_mrelease", "kcmp", "migrate_pages", "move_pages"},
              EPERM);
}

void RefuseProcessesAndIpc(std::vector<Rule>& rules) {
    RefuseAll(rules, {"fork", "vfork"}, EPERM);
    // CLONE_THREAD is masked with a wanted result of 0, so a clone that does not set CLONE_THREAD,
    // such as a fork made through clone, is refused.
    rules.push_back({"clone", EPERM, {Arg(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)}});
    for (const int flag : {CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER,
                           CLONE_NEWPID, CLONE_NEWNET}) {
        rules.push_back({"clone", EPERM, {HasBits(0, static_cast<std::uint64_t>(flag))}});
    }
    // clone3's flags sit in a struct behind a pointer, which the filter cannot read.
    rules.push_back({"clone3", ENOSYS, {}});
    RefuseAll(rules,
              {"shmget", "shmat", "shmdt", "shmctl", "semget", "semop", "semtimedop", "semctl",
               "msgget", "msgsnd", "msgrcv", "msgctl", "mq_open", "mq_unlink", "mq_timedsend",
               "mq_timedreceive", "mq_notify", "mq_getsetattr", "modify_ldt"},
              EPERM);
}

// An AF_INET or AF_INET6 socket other than a stream or datagram one of protocol 0, TCP or UDP:
// one rule for each other type (flags aside), each other protocol up to UDP's, and every
// protocol above it.
void RefuseOtherInetSockets(std::vector<Rule>& rules, int family) {
    const scmp_arg_cmp isFamily = Arg(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(family));
    constexpr scmp_datum_t kTypeMask = 0xF;  // SOCK_TYPE_MASK; the rest are the flags
    // The type's low 4 bits are matched under the mask, so SOCK_STREAM|SOCK_NONBLOCK (type 1)
    // passes while SOCK_RAW (3) is refused. The 16 values, less two, give 14 rules.
    for (scmp_datum_t type = 0; type <= kTypeMask; ++type) {
        if (type == SOCK_STREAM || type == SOCK_DGRAM) continue;
        rules.push_back({"socket", EPERM, {isFamily, Arg(1, SCMP_CMP_MASKED_EQ, kTypeMask, type)}});
    }
    // With IPPROTO_TCP 6 and IPPROTO_UDP 17, protocols 1 to 16 less 6 give 15 rules. Protocols 0,
    // 6 and 17 pass, and the rule after the loop refuses every protocol above 17.
    for (scmp_datum_t protocol = 1; protocol < IPPROTO_UDP; ++protocol) {
        if (protocol == IPPROTO_TCP) continue;
        rules.push_back({"socket", EPERM, {isFamily, Arg(2, SCMP_CMP_EQ, protocol)}});
    }
    rules.push_back({"socket", EPERM, {isFamily, Arg(2, SCMP_CMP_GT, IPPROTO_UDP)}});
}

void RefuseOtherSockets(std::vector<Rule>& rules) {
    RefuseOtherInetSockets(rules, AF_INET);
    RefuseOtherInetSockets(rules, AF_INET6);
    // A netlink socket passes only with protocol NETLINK_ROUTE.
    rules.push_back(
        {"socket", EPERM, {Low32Is(0, AF_NETLINK), Arg(2, SCMP_CMP_NE, NETLINK_ROUTE)}});
    RefuseAll(rules, {"socketpair", "bind", "listen", "accept", "accept4"}, EPERM);
}

}  // namespace

// The shared refusals come first, then the service's own. ServiceFilters builds these twice, with
// two placeholder ids, and needs the two results to differ only where `self` stands.
std::vector<Rule> ServiceRefusals(pid_t self) {
    std::vector<Rule> rules;
    AddSharedRefusals(rules);
    RefuseWrites(rules);
    RefuseMetadata(rules);
    RefuseAllButSelf(rules, self);
    RefuseProcessesAndIpc(rules);
    RefuseOtherSockets(rules);
    return rules;
}

}  // namespace dyndesk::confine
