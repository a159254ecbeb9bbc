// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/spawner.h"

#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/posix/thread_count.h"
#include "service/fd_passing.h"
#include "service/frame.h"
#include "service/spawner_messages.h"
#include "service/spawner_process.h"

namespace dyndesk::service {
namespace {

// Forking a service and confining it take milliseconds; a spawner that does not answer in this
// time is taken as gone, so that the window never hangs on it.
constexpr std::chrono::seconds kSpawnerAnswer{10};

net::Deadline SpawnerDeadline() {
    return {net::SteadyClock::now() + kSpawnerAnswer, {}};
}

// The longest reply the window takes from its spawner: "Started" with the text of a system error.
constexpr std::size_t kMaxSpawnerReplyBytes = 4096;

constexpr const char* kSpawnerGone = "The network service cannot be started: its spawner is gone.";

void Reap(pid_t pid) {
    if (pid <= 0) return;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

struct ForkedSpawner {
    platform::UniqueFd channel;  // the window's end
    pid_t pid = -1;
    std::string error;
};

// Forks a spawner process and gives the window's end of its channel.
ForkedSpawner ForkSpawner(const SpawnerOptions& options) {
    ForkedSpawner forked;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        forked.error = std::string("socketpair: ") + std::strerror(errno);
        return forked;
    }
    platform::UniqueFd windowEnd(ends[0]);
    platform::UniqueFd spawnerEnd(ends[1]);
    const pid_t window = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        forked.error = std::string("fork: ") + std::strerror(errno);
        return forked;
    }
    if (pid == 0) {
        windowEnd.Reset();
        RunSpawner(std::move(spawnerEnd), window, options);
    }
    forked.channel = std::move(windowEnd);
    forked.pid = pid;
    return forked;
}

}  // namespace

Spawner::Spawner(platform::UniqueFd channel, pid_t pid, SpawnerOptions options)
    : channel_(std::move(channel)), pid_(pid), options_(std::move(options)) {}

Spawner::~Spawner() {
    channel_.Reset();
    Reap(pid_);
}

bool Spawner::Respawn() {
    if (channel_.get() >= 0 || pid_ <= 0) return false;
    ::kill(pid_, SIGKILL);  // one that stopped answering; its service dies with it
    Reap(pid_);
    pid_ = -1;
    ForkedSpawner fresh = ForkSpawner(options_);
    if (fresh.pid < 0) return false;
    channel_ = std::move(fresh.channel);
    pid_ = fresh.pid;
    return true;
}

void Spawner::Broken() {
    channel_.Reset();
}

Spawner::Service Spawner::StartService(const TrustPaths& trust) {
    Service service;
    service.error = kSpawnerGone;
    if (channel_.get() < 0) return service;
    const net::Deadline deadline = SpawnerDeadline();
    if (!WriteFrame(channel_.get(), EncodeStart(trust), &deadline)) {
        Broken();
        return service;
    }
    const FrameRead reply = ReadFrame(channel_.get(), &deadline, kMaxSpawnerReplyBytes);
    const std::optional<Started> started =
        reply.status == FrameRead::Status::Ok ? DecodeStarted(reply.payload) : std::nullopt;
    if (!started) {
        Broken();
        return service;
    }
    if (started->pid <= 0) {
        service.error = "The network service cannot be started: " + started->error;
        return service;
    }
    service.channel = ReceiveFd(channel_.get(), deadline);
    if (service.channel.get() < 0) {
        Broken();
        return service;
    }
    service.pid = started->pid;
    service.error.clear();
    return service;
}

bool Spawner::StopService() {
    if (channel_.get() < 0) return false;
    const net::Deadline deadline = SpawnerDeadline();
    if (WriteFrame(channel_.get(), EncodeStop(), &deadline)) {
        const FrameRead reply = ReadFrame(channel_.get(), &deadline, kMaxSpawnerReplyBytes);
        if (reply.status == FrameRead::Status::Ok &&
            SpawnerKindOf(reply.payload) == SpawnerKind::Stopped)
            return true;
    }
    Broken();
    return false;
}

std::shared_ptr<Spawner> StartSpawner(const SpawnerOptions& options) {
    const int threads = platform::ThreadCount();
    if (threads != 1) {
        throw std::logic_error(
            "The network service's spawner must be started while the process is "
            "single-threaded; it runs " +
            (threads < 0 ? std::string("an unknown number of") : std::to_string(threads)) +
            " threads.");
    }
    ForkedSpawner forked = ForkSpawner(options);
    if (forked.pid < 0) throw std::runtime_error(forked.error);
    return std::make_shared<Spawner>(std::move(forked.channel), forked.pid, options);
}

}  // namespace dyndesk::service
