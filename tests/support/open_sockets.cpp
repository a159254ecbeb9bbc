// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/open_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace dyndesk::testsupport {
namespace {

// The remote port of an IPv4 or IPv6 socket. It returns 0 when getpeername fails, as for an
// unconnected or listening socket, and for any other family such as Unix sockets.
std::uint16_t PeerPort(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return 0;
}

}  // namespace

std::vector<int> SocketsConnectedTo(std::uint16_t port) {
    std::vector<int> found;
    std::error_code error;
    // Each entry names an open descriptor of this process. With the error_code overload, an
    // unreadable directory yields an empty list instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::stoi(entry.path().filename().string());
        struct stat info {};
        // This skips non-socket descriptors, including the one the iterator itself holds open on
        // the directory.
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        if (PeerPort(fd) == port) found.push_back(fd);
    }
    return found;
}

}  // namespace dyndesk::testsupport
