// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/spawner_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/confine/confine.h"
#include "service/child_process.h"
#include "service/messages.h"
#include "service/service_child.h"
#include "service/service_preparation.h"
#include "service/service_process.h"
#include "service/wire.h"

namespace dyndesk::service {
namespace {

// Closes every descriptor above standard error but `keep`.
void CloseAllBut(int keep) {
    if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    ::close_range(static_cast<unsigned>(keep) + 1, UINT_MAX, 0);
}

// The lookup service and the update service, each at most once.
using Services = std::array<ServiceChild, 2>;

ServiceChild& Slot(Services& services, ServiceRole role) {
    return services[role == ServiceRole::Lookup ? 0 : 1];
}

bool RefuseStart(int channel) {
    return WriteFrame(channel, EncodeStarted({-1, std::strerror(errno)}));
}

// Forks a new service and hands the window its end of the channel; false when the window is
// gone.
bool ForkService(platform::UniqueFd& channel, Services& services, const ServiceRequest& request,
                 const SpawnerOptions& options, ServicePreparation& preparation) {
    ServiceChild& slot = Slot(services, request.role);
    slot.Stop();
    const confine::Prepared& prepared = preparation.For(request);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return RefuseStart(channel.get());
    platform::UniqueFd windowEnd(ends[0]);
    platform::UniqueFd serviceEnd(ends[1]);
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) return RefuseStart(channel.get());
    platform::UniqueFd errorsRead(errors[0]);
    platform::UniqueFd errorsWrite(errors[1]);
    ::fcntl(errorsRead.get(), F_SETFL, O_NONBLOCK);
    const pid_t spawner = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return RefuseStart(channel.get());
    if (pid == 0) {
        channel.Reset();
        windowEnd.Reset();
        errorsRead.Reset();
        if (::dup2(errorsWrite.get(), STDERR_FILENO) != STDERR_FILENO) ::_exit(127);
        errorsWrite.Reset();
        RunService(std::move(serviceEnd), spawner, request, options, &prepared);
    }
    slot.Adopt(pid, std::move(errorsRead));
    return WriteFrame(channel.get(), EncodeStarted({pid, {}})) &&
           SendFd(channel.get(), windowEnd.get());
}

// Serves one request of the window; false when the channel is closed or out of order.
bool Serve(platform::UniqueFd& channel, Services& services, const SpawnerOptions& options,
           ServicePreparation& preparation) {
    const FrameRead request = ReadFrame(channel.get());
    if (request.status != FrameRead::Status::Ok) return false;
    const std::optional<MessageKind> kind = KindOf(request.payload);
    if (kind == MessageKind::Start) {
        const std::optional<ServiceRequest> start = DecodeStart(request.payload);
        return start && ForkService(channel, services, *start, options, preparation);
    }
    if (kind == MessageKind::Stop) {
        const std::optional<ServiceRole> role = DecodeStop(request.payload);
        if (!role) return false;
        Slot(services, *role).Stop();
        return WriteFrame(channel.get(), EncodeStopped());
    }
    return false;
}

// Waits for the window's next request, reaping services that end and copying their standard
// error meanwhile; false when the channel failed.
bool WaitForRequest(int channel, Services& services) {
    for (;;) {
        std::array<pollfd, 5> watched{};
        watched[0] = {channel, POLLIN, 0};
        for (std::size_t i = 0; i < services.size(); ++i) {
            watched[1 + 2 * i] = {services[i].endFd(), POLLIN, 0};
            watched[2 + 2 * i] = {services[i].errorsFd(), POLLIN, 0};
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (std::size_t i = 0; i < services.size(); ++i) {
            if (watched[2 + 2 * i].revents != 0) services[i].CopyErrors();
            if (watched[1 + 2 * i].revents != 0) services[i].Reap();
        }
        if (watched[0].revents != 0) return true;
    }
}

}  // namespace

void RunSpawner(platform::UniqueFd channel, pid_t window, const SpawnerOptions& options) {
    DieWithParent(window);
    CloseAllBut(channel.get());
    // The spawner reads no network, but it is the services' parent and needs nothing more than
    // forking them: it too runs without new privileges, under its own filter.
    if (std::string error; !confine::ConfineForker(error)) {
        const std::string line = "dyndesk spawner: not confined: " + error + "\n";
        const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        static_cast<void>(ignored);
    }
    {
        ServicePreparation preparation;
        Services services;
        while (WaitForRequest(channel.get(), services) &&
               Serve(channel, services, options, preparation)) {
        }
    }  // the services are killed and reaped here
    ::_exit(0);
}

}  // namespace dyndesk::service
