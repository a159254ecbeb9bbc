// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/fd_passing.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace dyndesk::service {
namespace {

// A message of one byte with room for one descriptor, for sendmsg and recvmsg.
struct FdMessage {
    char byte = 'F';
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    FdMessage() {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    FdMessage(const FdMessage&) = delete;  // the message points into itself
    FdMessage& operator=(const FdMessage&) = delete;
};

}  // namespace

bool SendFd(int socket, int fd) {
    FdMessage sent;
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
    FdMessage received;
    msghdr& message = received.message;
    if (::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT) != 1) return {};
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int)))
        return {};
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return platform::UniqueFd(fd);
}

}  // namespace dyndesk::service
