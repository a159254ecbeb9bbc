// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/loopback_listener.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace dyndesk::testsupport {
namespace {

// Reads errno when it is called, so it must be built right after the failing call, before anything
// else can change errno.
std::runtime_error SystemError(const char* what) {
    return std::runtime_error(std::string("LoopbackListener: ") + what + ": " +
                              std::strerror(errno));
}

}  // namespace

// address_ starts zeroed, so the port in it is 0 and bind lets the system pick a free one;
// getsockname then reads the real port back.
LoopbackListener::LoopbackListener(bool ipv6)
    : fd_(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_.get() < 0) throw SystemError("socket");
    if (ipv6) {
        const int one = 1;
        ::setsockopt(fd_.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        auto* a = reinterpret_cast<sockaddr_in6*>(&address_);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        addressLength_ = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address_);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addressLength_ = sizeof(sockaddr_in);
    }
    if (::bind(fd_.get(), address(), addressLength_) != 0) throw SystemError("bind");
    // getsockname rewrites address_ and addressLength_ with the chosen port, so address()
    // afterwards is what a client connects to.
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address_), &addressLength_) != 0) {
        throw SystemError("getsockname");
    }
    // The port is kept in host byte order; for example, a network-order port is turned back into
    // the plain number that port() returns.
    port_ = ntohs(ipv6 ? reinterpret_cast<const sockaddr_in6*>(&address_)->sin6_port
                       : reinterpret_cast<const sockaddr_in*>(&address_)->sin_port);
}

void LoopbackListener::Listen(int backlog) {
    // Until this call the socket is bound but takes no connections.
    if (::listen(fd_.get(), backlog) != 0) throw SystemError("listen");
}

}  // namespace dyndesk::testsupport
