// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The time by which a step of the network layer must be done.

#include <chrono>
#include <string>

namespace dyndesk::net {

using SteadyClock = std::chrono::steady_clock;

// A point in time by which a step must be done, and the message of its failure when not.
struct Deadline {
    SteadyClock::time_point at;
    std::string message;
};

// The milliseconds left before the deadline, rounded up, as a poll(2) timeout: 0 once it has
// passed, at most 1000000.
inline int MillisecondsLeft(const Deadline& deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.at - SteadyClock::now());
    if (left.count() <= 0) return 0;
    if (left.count() > 1000000) return 1000000;
    return static_cast<int>(left.count()) + 1;
}

}  // namespace dyndesk::net
