// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/fd_passing.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace dyndesk::service {
namespace {

// The descriptors that one received message may carry before the kernel cuts its control data
// (MSG_CTRUNC): more than the one that is taken, so that a peer that sends several is seen.
constexpr std::size_t kRoomForDescriptors = 8;

// A message of one byte with room for descriptors, for sendmsg and recvmsg.
struct FdMessage {
    char byte = 'F';
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kRoomForDescriptors)] = {};
    msghdr message{};

    explicit FdMessage(std::size_t controlBytes) {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = controlBytes;
    }
    FdMessage(const FdMessage&) = delete;  // the message points into itself
    FdMessage& operator=(const FdMessage&) = delete;
};

// Every descriptor that the message's SCM_RIGHTS control messages carry, each now owned.
std::vector<platform::UniqueFd> TakeDescriptors(msghdr& message) {
    std::vector<platform::UniqueFd> taken;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            taken.emplace_back(fd);
        }
    }
    return taken;
}

bool IntOption(int fd, int name, int expected) {
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, name, &value, &size) == 0 && value == expected;
}

// Whether the descriptor is a connected end of a Unix stream socket pair, as a service's
// channel is; anything else (a file, a pipe, a TCP or datagram socket) is refused.
bool IsUnixStreamSocket(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) &&
           IntOption(fd, SO_DOMAIN, AF_UNIX) && IntOption(fd, SO_TYPE, SOCK_STREAM);
}

}  // namespace

bool SendFd(int socket, int fd) {
    FdMessage sent(CMSG_SPACE(sizeof(int)));
    msghdr& message = sent.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    for (;;) {
        if (::sendmsg(socket, &message, MSG_NOSIGNAL) == 1) return true;
        if (errno != EINTR) return false;
    }
}

platform::UniqueFd ReceiveFd(int socket, const net::Deadline& deadline) {
    pollfd p{socket, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, net::MillisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return {};
    FdMessage received(sizeof FdMessage::control);
    msghdr& message = received.message;
    const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0) return {};
    // Whatever came is closed here unless it is the one channel expected.
    std::vector<platform::UniqueFd> taken = TakeDescriptors(message);
    if (n != 1 || (message.msg_flags & MSG_CTRUNC) != 0 || taken.size() != 1 ||
        !IsUnixStreamSocket(taken.front().get()))
        return {};
    return std::move(taken.front());
}

}  // namespace dyndesk::service
