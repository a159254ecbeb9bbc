// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/landlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/confine/landlock_abi.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::confine {
namespace {

using platform::UniqueFd;

constexpr std::uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t kReadFolder = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// Every file right of that ABI.
std::uint64_t FileRights(int abi) {
    std::uint64_t rights =
        LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
        LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR |
        LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
        LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
        LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5) rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return rights;
}

// The file ruleset of that ABI, and how many of its bytes that ABI reads: every file right,
// and from ABI 6 the scopes. TCP is left to a ruleset of its own (NetRulesetOf).
LandlockRulesetAttr FileRulesetOf(int abi, std::size_t& size) {
    LandlockRulesetAttr attr;
    attr.handledAccessFs = FileRights(abi);
    size = offsetof(LandlockRulesetAttr, handledAccessNet);
    if (abi >= 6) {
        attr.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
        size = sizeof attr;
    }
    return attr;
}

// The TCP ruleset (ABI 4 and later): a process binds no port and connects only to the ports it
// names.
LandlockRulesetAttr NetRulesetOf(std::size_t& size) {
    LandlockRulesetAttr attr;
    attr.handledAccessNet = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    size = offsetof(LandlockRulesetAttr, scoped);
    return attr;
}

std::string Refused(const char* call) {
    return std::string(call) + " failed: " + std::strerror(errno);
}

// Allows reading `path` (a file, or a folder and all beneath it). A path that has gone since it
// was listed, or whose rule the kernel refuses, stays unreadable: a missing rule denies more.
void AllowRead(int ruleset, const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = S_ISDIR(st.st_mode) ? kReadFolder : kReadFile;
    rule.parent_fd = fd.get();
    ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
}

// Allows TCP connect to `port`; a refused rule leaves the port unreachable.
void AllowConnect(int ruleset, std::uint16_t port) {
    LandlockNetPortAttr rule;
    rule.allowedAccess = LANDLOCK_ACCESS_NET_CONNECT_TCP;
    rule.port = port;
    ::syscall(SYS_landlock_add_rule, ruleset, kLandlockRuleNetPort, &rule, 0);
}

}  // namespace

LandlockOffer KernelLandlockOffer() {
    const long abi =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi > 0) return {static_cast<int>(abi), false};
    return {0, errno == EOPNOTSUPP};
}

int KernelLandlockAbi() {
    return KernelLandlockOffer().abi;
}

int LandlockAbiToUse(int kernelAbi, std::optional<int> ceiling) {
    int abi = std::min(kernelAbi, kNewestKnownLandlockAbi);
    if (ceiling) abi = std::min(abi, *ceiling);
    return std::max(abi, 0);
}

UniqueFd MakeFileRuleset(int abi, const std::vector<std::string>& readable, std::string& error) {
    std::size_t size = 0;
    const LandlockRulesetAttr attr = FileRulesetOf(abi, size);
    UniqueFd ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0)));
    if (ruleset.get() < 0) {
        error = Refused("landlock_create_ruleset");
        return ruleset;
    }
    for (const std::string& path : readable) AllowRead(ruleset.get(), path);
    return ruleset;
}

namespace {

bool RestrictSelf(int ruleset, std::string& error) {
    if (::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0) return true;
    error = Refused("landlock_restrict_self");
    return false;
}

// The TCP layer: one connect rule per port; no port at all leaves TCP connect refused.
bool RestrictPorts(const std::vector<std::uint16_t>& connectPorts, std::string& error) {
    std::size_t size = 0;
    const LandlockRulesetAttr attr = NetRulesetOf(size);
    const UniqueFd ruleset(
        static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0)));
    if (ruleset.get() < 0) {
        error = Refused("landlock_create_ruleset");
        return false;
    }
    for (const std::uint16_t port : connectPorts) AllowConnect(ruleset.get(), port);
    return RestrictSelf(ruleset.get(), error);
}

}  // namespace

bool RestrictWithRuleset(int abi, int fileRuleset, const std::vector<std::uint16_t>& connectPorts,
                         std::string& error) {
    if (!RestrictSelf(fileRuleset, error)) return false;
    return abi < 4 || RestrictPorts(connectPorts, error);
}

bool RestrictWithLandlock(int abi, const std::vector<std::string>& readable,
                          const std::vector<std::uint16_t>& connectPorts, std::string& error) {
    const UniqueFd ruleset = MakeFileRuleset(abi, readable, error);
    return ruleset.get() >= 0 && RestrictWithRuleset(abi, ruleset.get(), connectPorts, error);
}

}  // namespace dyndesk::confine
