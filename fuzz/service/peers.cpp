// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "fuzz/service/peers.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace dyndesk::fuzz {
namespace {

// A pair's two ends, the first for the window.
std::pair<platform::UniqueFd, platform::UniqueFd> Pair(int type) {
    int ends[2] = {-1, -1};
    // A negative type makes a pipe, whose first end is the read end and so goes to the window; any
    // other type makes a socket pair of that type. Both ends close on exec, and a failure aborts
    // the run.
    if (type < 0 ? ::pipe2(ends, O_CLOEXEC) : ::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends))
        std::abort();
    return {platform::UniqueFd(ends[0]), platform::UniqueFd(ends[1])};
}

}  // namespace

PlayedPeers::PlayedPeers(std::string_view script) {
    // The spawner's channel: window_ is handed over by TakeSpawner, and spawner_ stays here for
    // the 'S' records and every descriptor message.
    std::tie(window_, spawner_) = Pair(SOCK_STREAM);
    while (script.size() >= 3) {
        const char tag = script[0];
        // The length is little-endian: the bytes 0x10 0x01 give 0x0110, that is 272.
        const std::size_t length = static_cast<std::uint8_t>(script[1]) |
                                   static_cast<std::size_t>(static_cast<std::uint8_t>(script[2]))
                                       << 8;
        // substr clamps a length that runs past the end, and the prefix removed is what was really
        // taken, so the loop always ends. Fewer than three leftover bytes are dropped.
        const std::string_view bytes = script.substr(3, length);
        script.remove_prefix(3 + bytes.size());
        switch (tag) {
            case 'S':
                Send(spawner_.get(), bytes);
                break;
            case 'N':
                NewService();
                break;
            case 'V':
                if (service_ >= 0) Send(service_, bytes);
                // Counted even when nothing was sent (no service yet, or a full buffer), so
                // serviceBytes() is at least what any service sent.
                serviceBytes_ += bytes.size();
                break;
            case 'T':
                Hand(SOCK_STREAM, true);
                break;
            case 'P':
                Hand(-1, false);
                break;
            case 'G':
                Hand(SOCK_DGRAM, false);
                break;
            default:
                break;
        }
    }
    // Nothing more comes from any peer; each still reads what the window sends.
    ::shutdown(spawner_.get(), SHUT_WR);
    for (const platform::UniqueFd& end : kept_) ::shutdown(end.get(), SHUT_WR);
}

std::shared_ptr<service::Spawner> PlayedPeers::TakeSpawner() {
    // window_ is moved out here, so only one call hands over the window's end.
    return std::make_shared<service::Spawner>(std::move(window_), -1);
}

// What does not fit in the socket's buffer is left out: the window reads nothing yet.
void PlayedPeers::Send(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_DONTWAIT keeps a full buffer from blocking the build, and MSG_NOSIGNAL keeps a
        // closed end from raising SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PlayedPeers::SendDescriptors(const std::vector<int>& fds) {
    // Descriptors over a stream socket must ride on at least one data byte.
    char byte = 'F';
    iovec data{&byte, 1};
    // Room for two descriptors, the most Hand sends in one message.
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    std::memcpy(CMSG_DATA(header), fds.data(), fds.size() * sizeof(int));
    // The outcome is ignored: if the message does not fit, those descriptors never arrive.
    static_cast<void>(::sendmsg(spawner_.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT));
}

void PlayedPeers::NewService() {
    auto [windowEnd, serviceEnd] = Pair(SOCK_STREAM);
    // The kernel passes a copy, and windowEnd closes here at return, so afterwards only the window
    // holds that end.
    SendDescriptors({windowEnd.get()});
    service_ = serviceEnd.get();
    kept_.push_back(std::move(serviceEnd));
}

void PlayedPeers::Hand(int type, bool two) {
    // The window's ends are kept open until the message is sent, then closed when this returns.
    std::vector<platform::UniqueFd> sent;
    std::vector<int> fds;
    for (int i = 0; i < (two ? 2 : 1); ++i) {
        auto [windowEnd, peerEnd] = Pair(type);
        fds.push_back(windowEnd.get());
        sent.push_back(std::move(windowEnd));
        kept_.push_back(std::move(peerEnd));
    }
    SendDescriptors(fds);
}

}  // namespace dyndesk::fuzz
