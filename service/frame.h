// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Messages on a stream socket between the window and its network processes: a 4-byte length,
// then that many bytes.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net/deadline.h"

namespace dyndesk::service {

// The largest message either side takes: an update's result holds up to four reply bodies,
// decoded. A longer length is a broken channel, so a faulty peer cannot make the reader
// allocate without bound.
constexpr std::size_t kMaxFrameBytes = std::size_t{64} * 1024 * 1024;

// Writes one message; false when it is too long, the peer is gone (no SIGPIPE is raised) or
// the deadline passes (null: no deadline).
bool WriteFrame(int fd, std::string_view payload, const net::Deadline* deadline = nullptr);

struct FrameRead {
    enum class Status { Ok, Closed, TimedOut, Broken };
    Status status = Status::Broken;
    std::string payload;
};

// Reads one message. Closed: the peer closed the channel between messages; Broken: it closed
// it inside one, sent a length over the bound, or the socket failed.
FrameRead ReadFrame(int fd, const net::Deadline* deadline = nullptr);

}  // namespace dyndesk::service
