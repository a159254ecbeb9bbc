// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/seccomp_filter.h"

#include <seccomp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

namespace dyndesk::confine {
namespace {

struct FilterRelease {
    void operator()(void* filter) const { seccomp_release(filter); }
};
using FilterPtr = std::unique_ptr<void, FilterRelease>;

constexpr const char* kDeniedCalls[] = {
    "execve",
    "execveat",
    "ptrace",
    "process_vm_readv",
    "process_vm_writev",
    "mount",
    "umount2",
    "unshare",
    "setns",
    "bpf",
    "keyctl",
    "add_key",
    "request_key",
    "io_uring_setup",
    "io_uring_enter",
    "io_uring_register",
    "perf_event_open",
    "userfaultfd",
};

constexpr const char* kSocketCalls[] = {"socket", "socketpair"};

std::string Failed(const char* what, const char* call, int rc) {
    return std::string("seccomp: ") + what + " " + call + " failed: " + std::strerror(-rc);
}

// The call number on this architecture; -1 for a call this architecture lacks.
int CallNumber(const char* call) {
    const int number = seccomp_syscall_resolve_name(call);
    return number == __NR_SCMP_ERROR ? -1 : number;
}

bool Deny(scmp_filter_ctx filter, const char* call, std::string& error) {
    const int number = CallNumber(call);
    if (number < 0) return true;
    const int rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), number, 0);
    if (rc < 0) error = Failed("rule for", call, rc);
    return rc >= 0;
}

// A rule of one comparison of the first argument, the address family.
int DenyFamilies(scmp_filter_ctx filter, int number, scmp_compare op, scmp_datum_t family) {
    const scmp_arg_cmp compare{0, op, family, 0};
    return seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), number, 1, &compare);
}

// Every family below AF_INET, each one between AF_INET and AF_NETLINK but AF_INET6, and every
// one above AF_NETLINK: one comparison per rule, as libseccomp takes them.
bool DenyOtherFamilies(scmp_filter_ctx filter, const char* call, std::string& error) {
    const int number = CallNumber(call);
    if (number < 0) return true;
    int rc = DenyFamilies(filter, number, SCMP_CMP_LT, AF_INET);
    if (rc >= 0) rc = DenyFamilies(filter, number, SCMP_CMP_GT, AF_NETLINK);
    for (int family = AF_INET + 1; rc >= 0 && family < AF_NETLINK; ++family) {
        if (family != AF_INET6) rc = DenyFamilies(filter, number, SCMP_CMP_EQ, family);
    }
    if (rc < 0) error = Failed("family rule for", call, rc);
    return rc >= 0;
}

}  // namespace

bool LoadSeccompDenyList(std::string& error, bool unixPairs) {
    const FilterPtr filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter) {
        error = "seccomp: the filter could not be made";
        return false;
    }
    for (const char* call : kDeniedCalls) {
        if (!Deny(filter.get(), call, error)) return false;
    }
    for (const char* call : kSocketCalls) {
        if (unixPairs && std::string_view(call) == "socketpair") continue;
        if (!DenyOtherFamilies(filter.get(), call, error)) return false;
    }
    const int rc = seccomp_load(filter.get());
    if (rc < 0) error = Failed("loading", "the filter", rc);
    return rc >= 0;
}

}  // namespace dyndesk::confine
