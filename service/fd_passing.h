// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// One descriptor handed over a Unix socket (SCM_RIGHTS), with one byte of its own.

#include "platform/net/deadline.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::service {

// False when the peer is gone (no SIGPIPE is raised).
bool SendFd(int socket, int fd);

// The descriptor, close-on-exec: the end of a Unix stream socket, sent alone. Empty when none
// came before the deadline, or when what came is not that; every descriptor not taken is closed.
platform::UniqueFd ReceiveFd(int socket, const net::Deadline& deadline);

}  // namespace dyndesk::service
