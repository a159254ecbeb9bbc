// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/seccomp_filter.h"

#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "platform/posix/unique_fd.h"

namespace dyndesk::confine {
namespace {

// Deleter for the unique_ptr below, so that a filter is released on every return, the early null
// returns of the builders included.
struct FilterRelease {
    void operator()(void* filter) const { seccomp_release(filter); }
};
using FilterPtr = std::unique_ptr<void, FilterRelease>;

// libseccomp returns negative errno values, so -rc is the errno; callers reporting a failed system
// call pass -errno for the same reason.
std::string Failed(const std::string& what, int rc) {
    return "seccomp: " + what + " failed: " + std::strerror(-rc);
}

// The call number on this architecture; -1 for a call this architecture lacks.
int CallNumber(const char* call) {
    const int number = seccomp_syscall_resolve_name(call);
    return number == __NR_SCMP_ERROR ? -1 : number;
}

// Adds `action` for `call` under the comparisons `when`; false, with `error` set, when refused.
bool AddRule(scmp_filter_ctx filter, std::uint32_t action, const char* call,
             const std::vector<scmp_arg_cmp>& when, std::string& error) {
    const int number = CallNumber(call);
    // A call this architecture lacks cannot be made, so its rule is skipped and counted as
    // success.
    if (number < 0) return true;
    const int rc = seccomp_rule_add_array(filter, action, number,
                                          static_cast<unsigned>(when.size()), when.data());
    if (rc < 0) error = Failed(std::string("the rule for ") + call, rc);
    return rc >= 0;
}

bool Load(const FilterPtr& filter, std::string& error) {
    const int rc = seccomp_load(filter.get());
    if (rc < 0) error = Failed("loading the filter", rc);
    return rc >= 0;
}

FilterPtr Made(std::uint32_t defaultAction, std::string& error) {
    FilterPtr filter(seccomp_init(defaultAction));
    if (!filter) error = "seccomp: the filter could not be made";
    return filter;
}

}  // namespace

// Each call gets a rule with no comparisons, so it is refused with `error` whatever its arguments
// are.
void RefuseAll(std::vector<Rule>& rules, const std::vector<const char*>& calls, int error) {
    for (const char* call : calls) rules.push_back({call, error, {}});
}

scmp_arg_cmp Arg(unsigned arg, scmp_compare op, std::uint64_t value, std::uint64_t masked) {
    return scmp_arg_cmp{arg, op, value, masked};
}

// For SCMP_CMP_MASKED_EQ the third field is the mask and the fourth the value: the argument is
// ANDed with the mask, then compared. Here only the low 32 bits count, so value 3 matches both 3
// and 0x100000003.
scmp_arg_cmp Low32Is(unsigned arg, std::uint32_t value) {
    return Arg(arg, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFULL, value);
}

// Mask and value are both `bits`, so every one of those bits must be set: bits 0x6 matches 0x7 but
// not 0x4.
scmp_arg_cmp HasBits(unsigned arg, std::uint64_t bits) {
    return Arg(arg, SCMP_CMP_MASKED_EQ, bits, bits);
}

namespace {

// The filter of LoadRefusals; null, with `error` set, when it could not be made.
FilterPtr MadeRefusals(const std::vector<Rule>& rules, std::string& error) {
    // The default action allows; each rule turns its call into an error when its comparisons
    // match.
    FilterPtr filter = Made(SCMP_ACT_ALLOW, error);
    if (!filter) return filter;
    for (const Rule& rule : rules) {
        if (!AddRule(filter.get(), SCMP_ACT_ERRNO(rule.error), rule.call, rule.when, error)) {
            // Returning null releases the partial filter; AddRule has already set `error`.
            return nullptr;
        }
    }
    return filter;
}

// The filter of LoadAllowList; null, with `error` set, when it could not be made.
FilterPtr MadeAllowList(const std::vector<Rule>& rules, const std::vector<const char*>& allowed,
                        bool killUnlisted, std::string& error) {
    FilterPtr filter = Made(killUnlisted ? SCMP_ACT_KILL_PROCESS : SCMP_ACT_ERRNO(EPERM), error);
    if (!filter) return filter;
    // A std::set merges a call named both in `allowed` and in a rule. From the rules only the call
    // names are used; their comparisons are dropped, so every listed call is allowed whatever its
    // arguments.
    std::set<std::string_view> calls(allowed.begin(), allowed.end());
    for (const Rule& rule : rules) calls.insert(rule.call);
    for (const std::string_view call : calls) {
        // The views come from null-terminated strings, so data() is a valid C string.
        if (!AddRule(filter.get(), SCMP_ACT_ALLOW, call.data(), {}, error)) return nullptr;
    }
    return filter;
}

// The BPF that libseccomp compiles `filter` to, read back from a memory file.
bool Export(const FilterPtr& filter, Program& program, std::string& error) {
    // A null filter means building failed, and `error` is already set.
    if (!filter) return false;
    const platform::UniqueFd memory(::memfd_create("seccomp-filter", MFD_CLOEXEC));
    if (memory.get() < 0) {
        error = Failed("making a memory file for the filter", -errno);
        return false;
    }
    const int rc = seccomp_export_bpf(filter.get(), memory.get());
    if (rc < 0) {
        error = Failed("exporting the filter", rc);
        return false;
    }
    // The export writes from the start of the memory file, so its end offset is the program's
    // size; pread reads from offset 0, whatever the file position.
    const off_t size = ::lseek(memory.get(), 0, SEEK_END);
    // The size must be a whole number of sock_filter instructions (8 bytes each): 80 bytes gives
    // 10, 84 is refused.
    if (size <= 0 || size % static_cast<off_t>(sizeof(sock_filter)) != 0) {
        error = "seccomp: the exported filter has an unexpected size";
        return false;
    }
    program.resize(static_cast<std::size_t>(size) / sizeof(sock_filter));
    // A short read counts as a failure too.
    if (::pread(memory.get(), program.data(), static_cast<std::size_t>(size), 0) != size) {
        error = Failed("reading the exported filter", -errno);
        return false;
    }
    return true;
}

}  // namespace

bool LoadRefusals(const std::vector<Rule>& rules, std::string& error) {
    const FilterPtr filter = MadeRefusals(rules, error);
    return filter && Load(filter, error);
}

bool LoadAllowList(const std::vector<Rule>& rules, const std::vector<const char*>& allowed,
                   bool killUnlisted, std::string& error) {
    const FilterPtr filter = MadeAllowList(rules, allowed, killUnlisted, error);
    return filter && Load(filter, error);
}

bool BuildRefusals(const std::vector<Rule>& rules, Program& program, std::string& error) {
    // Export accepts the null that a failed build returns, so the build's error is kept.
    return Export(MadeRefusals(rules, error), program, error);
}

bool BuildAllowList(const std::vector<Rule>& rules, const std::vector<const char*>& allowed,
                    bool killUnlisted, Program& program, std::string& error) {
    return Export(MadeAllowList(rules, allowed, killUnlisted, error), program, error);
}

bool LoadProgram(const Program& program, std::string& error) {
    sock_fprog fprog{static_cast<unsigned short>(program.size()),
                     const_cast<sock_filter*>(program.data())};
    // With flags 0 the filter covers the calling thread and the threads it starts later. The
    // kernel accepts it only with no-new-privs set or CAP_SYS_ADMIN held.
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0) return true;
    // Where the seccomp() call is missing (valgrind does not pass it on), prctl loads the same
    // filter, as libseccomp falls back to it.
    if (errno == ENOSYS && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0) return true;
    // errno comes from whichever of the two calls failed last.
    error = Failed("loading the filter", -errno);
    return false;
}

}  // namespace dyndesk::confine
