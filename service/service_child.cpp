// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/service_child.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/posix/fd_io.h"
#include "service/child_process.h"

namespace dyndesk::service {
namespace {

// Reads of 4 KiB that empty a pipe of the default 64 KiB.
constexpr int kDrainReads = 16;

}  // namespace

void ErrorLines::Feed(std::string_view bytes) {
    for (const char byte : bytes) {
        if (byte == '\n') {
            EndLine();
            continue;
        }
        if (cut_) continue;
        if (line_.size() == kMaxErrorLine) {
            cut_ = true;
            continue;
        }
        line_ += byte;
    }
}

void ErrorLines::Flush() {
    if (!line_.empty() || cut_) EndLine();
}

void ErrorLines::EndLine() {
    line_ += '\n';
    static_cast<void>(platform::WriteAll(out_, line_));
    line_.clear();
    cut_ = false;
}

void ServiceChild::Adopt(pid_t pid, platform::UniqueFd errors) {
    Stop();
    pid_ = pid;
    ended_ = OpenPidfd(pid);
    errors_ = std::move(errors);
}

bool ServiceChild::CopyErrors() {
    if (errors_.get() < 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(errors_.get(), buffer, sizeof buffer);
    if (got > 0) {
        lines_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    lines_.Flush();
    errors_.Reset();
    return false;
}

void ServiceChild::Stop() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    Reap();
}

void ServiceChild::Reap() {
    if (pid_ <= 0) return;
    service::Reap(pid_);
    pid_ = -1;
    ended_.Reset();
    // Its writer is gone: what is left is at most a pipe's capacity. A descendant that kept the
    // pipe cannot hold the spawner here: the read end is non-blocking and the reads are counted.
    for (int read = 0; read < kDrainReads && CopyErrors(); ++read) {
    }
    lines_.Flush();
    errors_.Reset();
}

}  // namespace dyndesk::service
