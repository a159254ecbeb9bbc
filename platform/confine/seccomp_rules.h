// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// What each confined process is refused by its seccomp filter.

#include <sys/types.h>

#include <vector>

#include "platform/confine/seccomp_filter.h"

namespace dyndesk::confine {

// The refusals of both processes, the spawner and the service: running a program, reaching into
// other processes (ptrace, process_vm_readv/writev), mounts and namespaces, bpf, the kernel's
// key store, io_uring, perf_event_open, userfaultfd and the administrator's calls (root keeps
// its capabilities: modules, reboot, clocks, swap, quotas, the kernel log, file handles); the
// ioctls that type into a terminal or change its settings, line discipline, size or foreground
// job; and a socket of any family but AF_INET, AF_INET6 and AF_NETLINK.
void AddSharedRefusals(std::vector<Rule>& rules);

// The spawner's: the shared ones, and a socket pair of any family but AF_UNIX (it makes its
// services' channels).
std::vector<Rule> SpawnerRefusals();

// The service's: the shared ones, and whatever the kernel offers besides:
// - no write: open and openat with O_WRONLY, O_RDWR, O_CREAT or O_TRUNC, creat; openat2 fails
//   with ENOSYS, so that a library falls back to openat;
// - no change to a path or to a file's metadata: unlink, rename, mkdir, rmdir, link, symlink,
//   mknod and their -at forms, truncate, ftruncate, fallocate, the chmod, chown, utime and
//   xattr families, inotify and fanotify;
// - no other process: kill, tkill, tgkill, rt_sigqueueinfo and rt_tgsigqueueinfo to anyone but
//   `self`; pidfd_open, pidfd_getfd, pidfd_send_signal; prlimit64 (setting), setpriority,
//   sched_set* and ioprio_set of anyone but `self`; prctl PR_SET_DUMPABLE, PR_SET_MM and
//   PR_SET_PTRACER;
// - threads only: fork and vfork; clone without CLONE_THREAD or with a CLONE_NEW* flag; clone3
//   fails with ENOSYS, so that glibc falls back to clone;
// - no SysV IPC, no POSIX message queue, no modify_ldt;
// - sockets: AF_NETLINK with NETLINK_ROUTE only; AF_INET and AF_INET6 as SOCK_STREAM or
//   SOCK_DGRAM only, with protocol 0, IPPROTO_TCP or IPPROTO_UDP; no socket pair, bind, listen,
//   accept or accept4.
// Each fails with EPERM unless said otherwise.
std::vector<Rule> ServiceRefusals(pid_t self);

// The calls the service makes besides those its refusals name, and nothing more: memory,
// reading the files Landlock leaves readable, time, threads and their signals, its own ids
// and limits, and the sockets its refusals leave it. Every other call is refused by the
// service's second filter.
std::vector<const char*> ServiceAllowedCalls();

}  // namespace dyndesk::confine
