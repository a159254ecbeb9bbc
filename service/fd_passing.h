// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// One descriptor handed over a Unix socket (SCM_RIGHTS), with one byte of its own.

#include "platform/net/deadline.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::service {

// False when the peer is gone (no SIGPIPE is raised).
bool SendFd(int socket, int fd);

// The descriptor, close-on-exec; empty when none came before the deadline.
platform::UniqueFd ReceiveFd(int socket, const net::Deadline& deadline);

}  // namespace dyndesk::service
