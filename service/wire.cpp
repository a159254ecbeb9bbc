// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dyndesk::service {
namespace {

constexpr std::size_t kHeaderBytes = 4;

enum class Step { Done, Eof, TimedOut, Failed };

// Waits until the socket can be read (POLLIN) or written (POLLOUT). The clock is read before
// every wait, so that neither a peer that keeps the socket ready a byte at a time nor a flood
// of signals holds the caller past its deadline.
Step WaitFor(int fd, short events, const net::Deadline* deadline) {
    for (;;) {
        if (deadline != nullptr && net::SteadyClock::now() >= deadline->at) return Step::TimedOut;
        pollfd p{fd, events, 0};
        const int timeout = deadline != nullptr ? net::MillisecondsLeft(*deadline) : -1;
        const int n = ::poll(&p, 1, timeout);
        if (n > 0) return Step::Done;
        if (n < 0 && errno != EINTR) return Step::Failed;
    }
}

Step SendAll(int fd, const char* data, std::size_t size, const net::Deadline* deadline) {
    while (size > 0) {
        const Step ready = WaitFor(fd, POLLOUT, deadline);
        if (ready != Step::Done) return ready;
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return Step::Failed;
        }
    }
    return Step::Done;
}

// Reads exactly `size` bytes; `got` tells how many came before an end.
Step ReceiveAll(int fd, char* data, std::size_t size, const net::Deadline* deadline,
                std::size_t& got) {
    got = 0;
    while (got < size) {
        const Step ready = WaitFor(fd, POLLIN, deadline);
        if (ready != Step::Done) return ready;
        const ssize_t n = ::recv(fd, data + got, size - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return Step::Eof;
        } else if (errno != EINTR && errno != EAGAIN) {
            return Step::Failed;
        }
    }
    return Step::Done;
}

// Reads a payload of `length` bytes into `payload`, which grows by at most kFrameReadStep ahead
// of the bytes that came.
Step ReceivePayload(int fd, std::size_t length, const net::Deadline* deadline,
                    std::string& payload) {
    while (payload.size() < length) {
        const std::size_t have = payload.size();
        payload.resize(have + std::min(kFrameReadStep, length - have));
        std::size_t got = 0;
        const Step step =
            ReceiveAll(fd, payload.data() + have, payload.size() - have, deadline, got);
        if (step != Step::Done) return step;
    }
    return Step::Done;
}

FrameRead Failed(Step step, bool betweenMessages) {
    if (step == Step::TimedOut) return {FrameRead::Status::TimedOut, {}};
    if (step == Step::Eof && betweenMessages) return {FrameRead::Status::Closed, {}};
    return {FrameRead::Status::Broken, {}};
}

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

// --- frames --------------------------------------------------------------------------------------

bool WriteFrame(int fd, std::string_view payload, const net::Deadline* deadline) {
    if (payload.size() > kMaxFrameBytes) return false;
    const auto length = static_cast<std::uint32_t>(payload.size());
    char header[kHeaderBytes];
    std::memcpy(header, &length, sizeof header);
    return SendAll(fd, header, sizeof header, deadline) == Step::Done &&
           SendAll(fd, payload.data(), payload.size(), deadline) == Step::Done;
}

FrameRead ReadFrame(int fd, const net::Deadline* deadline, std::size_t maxBytes) {
    char header[kHeaderBytes];
    std::size_t got = 0;
    Step step = ReceiveAll(fd, header, sizeof header, deadline, got);
    if (step != Step::Done) return Failed(step, got == 0);
    std::uint32_t length = 0;
    std::memcpy(&length, header, sizeof header);
    if (length > std::min(maxBytes, kMaxFrameBytes)) return {FrameRead::Status::TooLong, {}};
    FrameRead read{FrameRead::Status::Ok, {}};
    step = ReceivePayload(fd, length, deadline, read.payload);
    if (step != Step::Done) return Failed(step, false);
    return read;
}

// --- fields --------------------------------------------------------------------------------------

bool FieldWriter::Text(std::string_view text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    bytes_.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes_.append(text);
    return true;
}

bool FieldWriter::Raw(std::uint64_t number) {
    bytes_.append(reinterpret_cast<const char*>(&number), sizeof number);
    return true;
}

bool FieldWriter::Ports(const std::vector<std::uint16_t>& ports) {
    std::string bytes;
    for (const std::uint16_t port : ports) {
        bytes += static_cast<char>(port >> 8);
        bytes += static_cast<char>(port & 0xFF);
    }
    return Text(bytes);
}

FieldReader::FieldReader(std::string_view message, char kind) : rest_(message) {
    if (rest_.empty() || rest_.front() != kind) {
        ok_ = false;
        return;
    }
    rest_.remove_prefix(1);
}

bool FieldReader::Fail() {
    ok_ = false;
    return false;
}

bool FieldReader::Take(std::size_t size, std::string_view& bytes) {
    if (!ok_ || rest_.size() < size) return Fail();
    bytes = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return true;
}

bool FieldReader::Text(std::string& text) {
    std::string_view bytes;
    if (!Take(sizeof(std::uint32_t), bytes)) return false;
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data(), sizeof length);
    if (!Take(length, bytes)) return false;
    text.assign(bytes);
    return true;
}

bool FieldReader::Raw(std::uint64_t& number) {
    std::string_view bytes;
    if (!Take(sizeof number, bytes)) return false;
    std::memcpy(&number, bytes.data(), sizeof number);
    return true;
}

bool FieldReader::Flag(bool& flag) {
    std::uint64_t number = 0;
    if (!Raw(number)) return false;
    if (number > 1) return Fail();
    flag = number == 1;
    return true;
}

bool FieldReader::Milliseconds(std::chrono::milliseconds& duration) {
    std::chrono::milliseconds::rep count = 0;
    if (!Number(count)) return false;
    duration = std::chrono::milliseconds(count);
    return true;
}

bool FieldReader::Ports(std::vector<std::uint16_t>& ports) {
    std::string bytes;
    if (!Text(bytes)) return false;
    if (bytes.size() % 2 != 0) return Fail();
    ports.clear();
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        ports.push_back(static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                   static_cast<unsigned char>(bytes[i + 1])));
    }
    return true;
}

// --- descriptors ---------------------------------------------------------------------------------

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
    if (WaitFor(socket, POLLIN, &deadline) != Step::Done) return {};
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
