// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The seccomp deny-list of a process that reads the network.

#include <string>

namespace dyndesk::confine {

// Loads a filter that lets every system call through but a short list, which fails with EPERM
// (so that a library path that tries one fails soft): running a program (execve, execveat),
// reaching into other processes (ptrace, process_vm_readv/writev), mounts and namespaces
// (mount, umount2, unshare, setns), bpf, the kernel's key store (keyctl, add_key, request_key),
// io_uring, perf_event_open, userfaultfd, and a socket or socket pair of any family but
// AF_INET, AF_INET6 and AF_NETLINK (so no Unix socket, by path or abstract). False, with
// `error` set, when the filter could not be built or loaded. With `unixPairs`, socketpair is
// left open, for a process that still makes the channels of the processes it forks.
bool LoadSeccompDenyList(std::string& error, bool unixPairs = false);

}  // namespace dyndesk::confine
