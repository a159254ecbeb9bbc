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
// allocate without bound. A reader that knows the message it expects takes a tighter bound.
constexpr std::size_t kMaxFrameBytes = std::size_t{64} * 1024 * 1024;

// The most bytes a reader takes into its message at a time: the payload grows by at most this
// much as its bytes come, so that a length alone, sent by a peer that then stops, costs nothing.
constexpr std::size_t kFrameReadStep = std::size_t{64} * 1024;

// Writes one message; false when it is too long, the peer is gone (no SIGPIPE is raised) or
// the deadline passes (null: no deadline). A flood of readiness or of signals ends at the
// deadline all the same.
bool WriteFrame(int fd, std::string_view payload, const net::Deadline* deadline = nullptr);

struct FrameRead {
    enum class Status { Ok, Closed, TimedOut, Broken, TooLong };
    Status status = Status::Broken;
    std::string payload;
};

// Reads one message of at most `maxBytes`. Closed: the peer closed the channel between
// messages; Broken: it closed it inside one, or the socket failed; TooLong: it announced more
// than `maxBytes` (or kMaxFrameBytes), and nothing was read past the length.
FrameRead ReadFrame(int fd, const net::Deadline* deadline = nullptr,
                    std::size_t maxBytes = kMaxFrameBytes);

}  // namespace dyndesk::service
