// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace dyndesk::confine {
namespace {

std::string Failed(const char* what) {
    return std::string(what) + " failed: " + std::strerror(errno);
}

bool ReopenOnDevNull(int channelFd, int alsoKeep, bool keepStderr, std::string& error) {
    // Not close-on-exec: it becomes a standard descriptor if one of those was closed.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) {
        error = Failed("opening /dev/null");
        return false;
    }
    const int last = keepStderr ? STDOUT_FILENO : STDERR_FILENO;
    bool ok = true;
    for (int fd = STDIN_FILENO; ok && fd <= last; ++fd) {
        if (fd != channelFd && fd != alsoKeep && fd != null) ok = ::dup2(null, fd) >= 0;
    }
    if (!ok) error = Failed("reopening a standard descriptor on /dev/null");
    if (null > STDERR_FILENO) ::close(null);
    return ok;
}

// The highest descriptor number the loop of CloseFrom looks at when close_range is missing.
unsigned HighestDescriptor() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) return 65535;
    return static_cast<unsigned>(std::min<rlim_t>(limit.rlim_max, 1U << 20) - 1);
}

// Closes the descriptors first..last (last included).
bool CloseRange(unsigned first, unsigned last) {
    if (first > last) return true;
    if (::close_range(first, last, 0) == 0) return true;
    if (errno != ENOSYS) return false;
    last = std::min(last, HighestDescriptor());
    for (unsigned fd = first; fd <= last; ++fd) (void)::close(static_cast<int>(fd));
    return true;
}

}  // namespace

bool KeepOnlyChannel(int channelFd, bool keepStderr, std::string& error, int alsoKeep) {
    if (!ReopenOnDevNull(channelFd, alsoKeep, keepStderr, error)) return false;
    std::vector<unsigned> kept;
    for (const int fd : {channelFd, alsoKeep})
        if (fd > STDERR_FILENO) kept.push_back(static_cast<unsigned>(fd));
    std::sort(kept.begin(), kept.end());
    // The ranges between the kept ones, then all above the last.
    unsigned first = STDERR_FILENO + 1;
    bool closed = true;
    for (const unsigned fd : kept) {
        closed = closed && CloseRange(first, fd - 1);
        first = fd + 1;
    }
    closed = closed && CloseRange(first, UINT_MAX);
    if (!closed) error = Failed("close_range");
    return closed;
}

}  // namespace dyndesk::confine
