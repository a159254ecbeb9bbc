// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/spawner_process.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/confine/confine.h"
#include "service/fd_passing.h"
#include "service/frame.h"
#include "service/service_process.h"
#include "service/spawner_messages.h"

namespace dyndesk::service {
namespace {

// Ends this process when its parent (the thread that forked it) ends, even by SIGKILL. A parent
// that ended before the call is seen by getppid() no longer being it.
void DieWithParent(pid_t parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(0);
}

// Closes every descriptor above standard error but `keep`.
void CloseAllBut(int keep) {
    if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    ::close_range(static_cast<unsigned>(keep) + 1, UINT_MAX, 0);
}

// The one service at a time: its process id, and a descriptor that becomes readable when it
// ends, so that it is reaped at once and never lingers as a zombie.
class ServiceChild {
  public:
    ~ServiceChild() { Stop(); }
    int endFd() const { return ended_.get(); }
    void Adopt(pid_t pid) {
        pid_ = pid;
        ended_ = platform::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    }
    // Kills it (when it still runs) and reaps it.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Reap();
    }
    void Reap() {
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        ended_.Reset();
    }

  private:
    pid_t pid_ = -1;
    platform::UniqueFd ended_;
};

// Forks a new service and hands the window its end of the channel; false when the window is
// gone.
bool StartService(platform::UniqueFd& channel, ServiceChild& current, const TrustPaths& trust,
                  const SpawnerOptions& options) {
    current.Stop();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return WriteFrame(channel.get(), EncodeStarted({-1, std::strerror(errno)}));
    platform::UniqueFd windowEnd(ends[0]);
    platform::UniqueFd serviceEnd(ends[1]);
    const pid_t spawner = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return WriteFrame(channel.get(), EncodeStarted({-1, std::strerror(errno)}));
    if (pid == 0) {
        channel.Reset();
        windowEnd.Reset();
        RunService(std::move(serviceEnd), spawner, trust, options);
    }
    current.Adopt(pid);
    return WriteFrame(channel.get(), EncodeStarted({pid, {}})) &&
           SendFd(channel.get(), windowEnd.get());
}

// Serves one request of the window; false when the channel is closed or out of order.
bool Serve(platform::UniqueFd& channel, ServiceChild& current, const SpawnerOptions& options) {
    const FrameRead request = ReadFrame(channel.get());
    if (request.status != FrameRead::Status::Ok) return false;
    switch (SpawnerKindOf(request.payload).value_or(SpawnerKind::Stopped)) {
        case SpawnerKind::Start: {
            const std::optional<TrustPaths> trust = DecodeStart(request.payload);
            return trust && StartService(channel, current, *trust, options);
        }
        case SpawnerKind::Stop:
            current.Stop();
            return WriteFrame(channel.get(), EncodeStopped());
        default:
            return false;
    }
}

}  // namespace

void RunSpawner(platform::UniqueFd channel, pid_t window, const SpawnerOptions& options) {
    DieWithParent(window);
    CloseAllBut(channel.get());
    // The spawner reads no network, but it is the services' parent and needs nothing more than
    // forking them: it too runs without new privileges, under the deny-list.
    if (std::string error; !confine::ConfineForker(error)) {
        const std::string line = "dyndesk spawner: not confined: " + error + "\n";
        const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        static_cast<void>(ignored);
    }
    {
        ServiceChild current;
        for (;;) {
            pollfd watched[2] = {{channel.get(), POLLIN, 0}, {current.endFd(), POLLIN, 0}};
            const nfds_t count = current.endFd() >= 0 ? 2 : 1;
            if (::poll(watched, count, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (count == 2 && watched[1].revents != 0) current.Reap();
            if (watched[0].revents != 0 && !Serve(channel, current, options)) break;
        }
    }  // the service is killed and reaped here
    ::_exit(0);
}

}  // namespace dyndesk::service
