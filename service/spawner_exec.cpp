// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/spawner_exec.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "service/spawner_process.h"

namespace dyndesk::service {
namespace {

// argv[0] of a spawner the program executed; no user types it, and alone it proves nothing.
constexpr const char* kMarker = "dyndesk-network-spawner";
// Where the executed spawner finds its channel.
constexpr int kChannelFd = 3;

}  // namespace

platform::UniqueFd OpenOwnExecutable() {
    return platform::UniqueFd(::open("/proc/self/exe", O_PATH | O_CLOEXEC));
}

pid_t ExecSpawner(int executable, int spawnerEnd) {
    // Made before the fork: the child may not allocate. The environment stays behind: the
    // spawner needs none, and each service gets only the trust paths of its request.
    char* const argv[] = {const_cast<char*>(kMarker), nullptr};
    char* const envp[] = {nullptr};
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (executable == kChannelFd) executable = ::fcntl(executable, F_DUPFD_CLOEXEC, kChannelFd + 1);
    const bool placed = spawnerEnd == kChannelFd ? ::fcntl(kChannelFd, F_SETFD, 0) == 0
                                                 : ::dup2(spawnerEnd, kChannelFd) == kChannelFd;
    if (executable >= 0 && placed) {
        ::syscall(SYS_execveat, executable, "", argv, envp, AT_EMPTY_PATH);
    }
    ::_exit(127);
}

void RunSpawnerIfAsked(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr || std::strcmp(argv[0], kMarker) != 0) return;
    // The channel's peer is the process that made the pair: it must be the one that forked us.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(kChannelFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.pid != ::getppid())
        return;
    RunSpawner(platform::UniqueFd(kChannelFd), peer.pid, SpawnerOptions{});
}

}  // namespace dyndesk::service
