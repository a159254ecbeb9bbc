// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/frame.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace dyndesk::service {
namespace {

constexpr std::size_t kHeaderBytes = 4;

enum class Step { Done, Eof, TimedOut, Failed };

// Waits until the socket can be read (POLLIN) or written (POLLOUT). The clock is read before
// every wait, so that neither a peer that keeps the socket ready a byte at a time nor a flood
// of signals holds the caller past its deadline.
Step WaitFor(int fd, short events, const net::Deadline* deadline) {
    for (;;) {
        if (deadline != nullptr && net::SteadyClock::now() >= deadline->at) return Step::TimedOut;
        pollfd p{fd, events, 0};
        const int timeout = deadline != nullptr ? net::MillisecondsLeft(*deadline) : -1;
        const int n = ::poll(&p, 1, timeout);
        if (n > 0) return Step::Done;
        if (n < 0 && errno != EINTR) return Step::Failed;
    }
}

Step SendAll(int fd, const char* data, std::size_t size, const net::Deadline* deadline) {
    while (size > 0) {
        const Step ready = WaitFor(fd, POLLOUT, deadline);
        if (ready != Step::Done) return ready;
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return Step::Failed;
        }
    }
    return Step::Done;
}

// Reads exactly `size` bytes; `got` tells how many came before an end.
Step ReceiveAll(int fd, char* data, std::size_t size, const net::Deadline* deadline,
                std::size_t& got) {
    got = 0;
    while (got < size) {
        const Step ready = WaitFor(fd, POLLIN, deadline);
        if (ready != Step::Done) return ready;
        const ssize_t n = ::recv(fd, data + got, size - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return Step::Eof;
        } else if (errno != EINTR && errno != EAGAIN) {
            return Step::Failed;
        }
    }
    return Step::Done;
}

// Reads a payload of `length` bytes into `payload`, which grows by at most kFrameReadStep ahead
// of the bytes that came.
Step ReceivePayload(int fd, std::size_t length, const net::Deadline* deadline,
                    std::string& payload) {
    while (payload.size() < length) {
        const std::size_t have = payload.size();
        payload.resize(have + std::min(kFrameReadStep, length - have));
        std::size_t got = 0;
        const Step step =
            ReceiveAll(fd, payload.data() + have, payload.size() - have, deadline, got);
        if (step != Step::Done) return step;
    }
    return Step::Done;
}

FrameRead Failed(Step step, bool betweenMessages) {
    if (step == Step::TimedOut) return {FrameRead::Status::TimedOut, {}};
    if (step == Step::Eof && betweenMessages) return {FrameRead::Status::Closed, {}};
    return {FrameRead::Status::Broken, {}};
}

}  // namespace

bool WriteFrame(int fd, std::string_view payload, const net::Deadline* deadline) {
    if (payload.size() > kMaxFrameBytes) return false;
    const auto length = static_cast<std::uint32_t>(payload.size());
    char header[kHeaderBytes];
    std::memcpy(header, &length, sizeof header);
    return SendAll(fd, header, sizeof header, deadline) == Step::Done &&
           SendAll(fd, payload.data(), payload.size(), deadline) == Step::Done;
}

FrameRead ReadFrame(int fd, const net::Deadline* deadline, std::size_t maxBytes) {
    char header[kHeaderBytes];
    std::size_t got = 0;
    Step step = ReceiveAll(fd, header, sizeof header, deadline, got);
    if (step != Step::Done) return Failed(step, got == 0);
    std::uint32_t length = 0;
    std::memcpy(&length, header, sizeof header);
    if (length > std::min(maxBytes, kMaxFrameBytes)) return {FrameRead::Status::TooLong, {}};
    FrameRead read{FrameRead::Status::Ok, {}};
    step = ReceivePayload(fd, length, deadline, read.payload);
    if (step != Step::Done) return Failed(step, false);
    return read;
}

}  // namespace dyndesk::service
