// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// What Landlock ABIs 3 to 7 add to the kernel headers of Debian 12 (linux-libc-dev 6.1, which
// stop at ABI 2), with the values the kernel documents (userspace-api/landlock.rst and
// include/uapi/linux/landlock.h). Each is defined only where the system header lacks it.

#include <linux/landlock.h>

#include <cstdint>

// ABI 3: truncate(2), ftruncate(2) and open(2) with O_TRUNC.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
// ABI 5: ioctl(2) on a character or block device.
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
// ABI 4: TCP bind and connect, by port.
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#endif
#ifndef LANDLOCK_ACCESS_NET_CONNECT_TCP
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)
#endif
// ABI 6: no connect to an abstract Unix socket, and no signal, outside the Landlock domain.
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#endif
#ifndef LANDLOCK_SCOPE_SIGNAL
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

namespace dyndesk::confine {

// The rule type of a TCP port rule (ABI 4), the second value of enum landlock_rule_type.
inline constexpr int kLandlockRuleNetPort = 2;

// struct landlock_ruleset_attr as of ABI 6. A kernel reads as many of its bytes as the size
// argument says: handled_access_fs alone up to ABI 3, handled_access_net from ABI 4, scoped
// from ABI 6.
struct LandlockRulesetAttr {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

// struct landlock_net_port_attr (ABI 4).
struct LandlockNetPortAttr {
    std::uint64_t allowedAccess = 0;
    std::uint64_t port = 0;
};

// The newest ABI whose rights this program knows; a newer kernel is used at this one.
inline constexpr int kNewestKnownLandlockAbi = 7;

}  // namespace dyndesk::confine
