// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/spawner.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/posix/thread_count.h"
#include "service/child_process.h"
#include "service/spawner_exec.h"
#include "service/spawner_process.h"
#include "service/wire.h"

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

struct NewSpawner {
    platform::UniqueFd channel;  // the window's end
    pid_t pid = -1;
    std::string error;
};

// Starts a spawner process and gives the window's end of its channel: a fork of this process
// when `executable` is negative (first thing in main), else the program's file executed anew.
NewSpawner StartSpawnerProcess(const SpawnerOptions& options, int executable) {
    NewSpawner started;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        started.error = std::string("socketpair: ") + std::strerror(errno);
        return started;
    }
    platform::UniqueFd windowEnd(ends[0]);
    platform::UniqueFd spawnerEnd(ends[1]);
    const pid_t window = ::getpid();
    const pid_t pid = executable >= 0 ? ExecSpawner(executable, spawnerEnd.get()) : ::fork();
    if (pid < 0) {
        started.error = std::string("fork: ") + std::strerror(errno);
        return started;
    }
    if (pid == 0) {
        windowEnd.Reset();
        RunSpawner(std::move(spawnerEnd), window, options);
    }
    started.channel = std::move(windowEnd);
    started.pid = pid;
    return started;
}

}  // namespace

Spawner::Spawner(platform::UniqueFd channel, pid_t pid, SpawnerOptions options,
                 platform::UniqueFd executable)
    : channel_(std::move(channel)),
      pid_(pid),
      options_(std::move(options)),
      executable_(std::move(executable)) {}

Spawner::~Spawner() {
    channel_.Reset();
    Reap(pid_);
}

bool Spawner::Respawn() {
    if (channel_.get() >= 0 || pid_ <= 0 || executable_.get() < 0) return false;
    ::kill(pid_, SIGKILL);  // one that stopped answering; its services die with it
    Reap(pid_);
    pid_ = -1;
    NewSpawner fresh = StartSpawnerProcess(options_, executable_.get());
    if (fresh.pid < 0) return false;
    channel_ = std::move(fresh.channel);
    pid_ = fresh.pid;
    return true;
}

void Spawner::Broken() {
    channel_.Reset();
}

ServiceHandle Spawner::StartService(ServiceRole role, const TrustPaths& trust,
                                    std::vector<std::uint16_t> connectPorts) {
    ServiceHandle service;
    service.error = kSpawnerGone;
    if (channel_.get() < 0) return service;
    const ServiceRequest request{role, trust, std::move(connectPorts), options_.landlockAbiCeiling,
                                 options_.seccompKillUnlisted};
    const net::Deadline deadline = SpawnerDeadline();
    if (!WriteFrame(channel_.get(), EncodeStart(request), &deadline)) {
        Broken();
        return service;
    }
    const FrameRead reply = ReadFrame(channel_.get(), &deadline, kMaxSpawnerReplyBytes);
    const std::optional<StartedReply> started =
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
    service.ended = OpenPidfd(service.pid);
    service.error.clear();
    return service;
}

bool Spawner::StopService(ServiceRole role) {
    if (channel_.get() < 0) return false;
    const net::Deadline deadline = SpawnerDeadline();
    if (WriteFrame(channel_.get(), EncodeStop(role), &deadline)) {
        const FrameRead reply = ReadFrame(channel_.get(), &deadline, kMaxSpawnerReplyBytes);
        if (reply.status == FrameRead::Status::Ok && IsStopped(reply.payload)) return true;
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
    platform::UniqueFd executable = OpenOwnExecutable();
    NewSpawner started = StartSpawnerProcess(options, -1);
    if (started.pid < 0) throw std::runtime_error(started.error);
    return std::make_shared<Spawner>(std::move(started.channel), started.pid, options,
                                     std::move(executable));
}

}  // namespace dyndesk::service
