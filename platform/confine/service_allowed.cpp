// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The service's allow-list, taken from what it calls once confined (a lookup, an update and
// their TLS, glibc's resolver and threads, and the sanitizers' runtime in a test build).
#include <iterator>

#include "platform/confine/seccomp_rules.h"

namespace dyndesk::confine {
namespace {

constexpr const char* kServiceAllowedCalls[] = {
    // memory
    "brk",
    "mmap",
    "munmap",
    "mprotect",
    "mremap",
    "madvise",
    // the files it may read, and the descriptors it has
    "read",
    "pread64",
    "readv",
    "write",
    "writev",
    "close",
    "lseek",
    "fstat",
    "newfstatat",
    "stat",
    "lstat",
    "statx",
    "getdents64",
    "readlink",
    "readlinkat",
    "access",
    "faccessat",
    "faccessat2",
    "fcntl",
    // time
    "clock_gettime",
    "clock_getres",
    "gettimeofday",
    "time",
    "nanosleep",
    "clock_nanosleep",
    // threads and their signals (clone, kill and tgkill are decided by the refusals)
    "futex",
    "set_robust_list",
    "get_robust_list",
    "rseq",
    "set_tid_address",
    "gettid",
    "getpid",
    "getppid",
    "exit",
    "exit_group",
    "rt_sigaction",
    "rt_sigprocmask",
    "rt_sigreturn",
    "sigaltstack",
    "restart_syscall",
    "sched_yield",
    "sched_getaffinity",
    // its own ids, limits and the system's name
    "getuid",
    "geteuid",
    "getgid",
    "getegid",
    "getresuid",
    "getresgid",
    "uname",
    "sysinfo",
    "getrandom",
    "getpriority",
    "getrusage",
    "times",
    // a pipe of its own, through which the sanitizers' runtime checks that memory is readable
    "pipe2",
    // the sockets its refusals leave it
    "connect",
    "sendto",
    "recvfrom",
    "sendmsg",
    "recvmsg",
    "sendmmsg",
    "recvmmsg",
    "getsockname",
    "getpeername",
    "getsockopt",
    "setsockopt",
    "shutdown",
    "poll",
    "ppoll",
    "select",
    "pselect6",
};

}  // namespace

std::vector<const char*> ServiceAllowedCalls() {
    return {std::begin(kServiceAllowedCalls), std::end(kServiceAllowedCalls)};
}

}  // namespace dyndesk::confine
