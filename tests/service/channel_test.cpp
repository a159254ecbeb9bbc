// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The messages between the window and its network processes: frames and descriptors on a socket
// pair, and the fields of each message, with what a broken or hostile peer could send.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "service/messages.h"
#include "service/wire.h"
#include "tests/service/send_descriptors.h"

namespace dyndesk::service {
namespace {

using namespace std::chrono_literals;
using Status = FrameRead::Status;

struct Pair {
    platform::UniqueFd a, b;
    Pair() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        a = platform::UniqueFd(ends[0]);
        b = platform::UniqueFd(ends[1]);
    }
    void SendRaw(const std::string& bytes) const {
        ASSERT_EQ(::send(a.get(), bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
    }
};

std::string Header(std::uint32_t length) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

net::Deadline In(std::chrono::milliseconds ms) {
    return {net::SteadyClock::now() + ms, {}};
}

// The descriptors this process holds open now.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(Frame, MessagesOfEverySizeComeBackWholeAndInOrder) {
    Pair pair;
    // Larger than the socket's buffer: the writer must go on while the reader reads.
    const std::string big(8 * 1024 * 1024, '\x01');
    const std::string withNul("a\0b\r\n", 5);
    std::thread writer([&] {
        EXPECT_TRUE(WriteFrame(pair.a.get(), ""));
        EXPECT_TRUE(WriteFrame(pair.a.get(), withNul));
        EXPECT_TRUE(WriteFrame(pair.a.get(), big));
    });
    const std::string expected[] = {"", withNul, big};
    for (const std::string& e : expected) {
        const FrameRead read = ReadFrame(pair.b.get());
        EXPECT_EQ(read.status, Status::Ok);
        EXPECT_TRUE(read.payload == e);
    }
    writer.join();
}

TEST(Frame, WhatAPeerThatEndsOrMisbehavesLeaves) {
    struct Case {
        const char* what;
        std::string bytes;
        Status status;
    };
    const Case cases[] = {
        {"closed between messages", "", Status::Closed},
        {"closed inside the length", std::string("\x03\x00", 2), Status::Broken},
        {"closed inside the payload", Header(5) + "abc", Status::Broken},
        {"a length over the bound", Header(static_cast<std::uint32_t>(kMaxFrameBytes + 1)),
         Status::TooLong},
    };
    for (const Case& c : cases) {
        Pair pair;
        pair.SendRaw(c.bytes);
        pair.a.Reset();
        const net::Deadline deadline = In(5s);
        EXPECT_EQ(ReadFrame(pair.b.get(), &deadline).status, c.status) << c.what;
    }
}

TEST(Frame, ASilentPeerRunsOutTheDeadlineAndAGoneOneFailsTheWrite) {
    Pair pair;
    pair.SendRaw(Header(10) + "abc");  // and no more
    const net::Deadline deadline = In(100ms);
    const auto start = net::SteadyClock::now();
    EXPECT_EQ(ReadFrame(pair.b.get(), &deadline).status, Status::TimedOut);
    EXPECT_GE(net::SteadyClock::now() - start, 100ms);
    // No SIGPIPE: the write fails and the process goes on.
    pair.b.Reset();
    EXPECT_FALSE(WriteFrame(pair.a.get(), "after the end"));
    EXPECT_FALSE(WriteFrame(pair.a.get(), std::string(kMaxFrameBytes + 1, 'x')));
}

// A length over the reader's own bound ends the read at once: the reader neither waits for
// the bytes nor makes room for them. One within it is read whole, however the bytes come.
TEST(Frame, TheReadersBoundIsHeldBeforeAnyByteOfThePayload) {
    Pair pair;
    pair.SendRaw(Header(1001));  // and then silence, with the channel open
    net::Deadline deadline = In(60s);
    const auto start = net::SteadyClock::now();
    EXPECT_EQ(ReadFrame(pair.b.get(), &deadline, 1000).status, Status::TooLong);
    EXPECT_LT(net::SteadyClock::now() - start, 30s);

    // Larger than a step of the reader, so that its payload grows while the bytes come.
    const std::string exact(3 * kFrameReadStep + 7, 'q');
    std::thread writer([&] { EXPECT_TRUE(WriteFrame(pair.a.get(), exact)); });
    deadline = In(60s);
    const FrameRead read = ReadFrame(pair.b.get(), &deadline, exact.size());
    writer.join();
    EXPECT_EQ(read.status, Status::Ok);
    EXPECT_TRUE(read.payload == exact);
}

// A peer that keeps the socket ready with a byte at a time (or a flood of signals) cannot hold
// a read past its deadline: the reader looks at the clock itself.
TEST(Frame, ATricklingPeerIsCutOffAtTheDeadline) {
    Pair pair;
    pair.SendRaw(Header(100000));
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop && ::send(pair.a.get(), "x", 1, MSG_NOSIGNAL) == 1)
            std::this_thread::sleep_for(1ms);
    });
    const net::Deadline deadline = In(300ms);
    const FrameRead read = ReadFrame(pair.b.get(), &deadline);
    const auto after = net::SteadyClock::now();
    stop = true;
    trickle.join();
    EXPECT_EQ(read.status, Status::TimedOut);
    EXPECT_GE(after, deadline.at);
}

// What a descriptor message may carry: the one end of a Unix stream socket is taken; anything
// else is refused, and every descriptor that came is closed, none left in this process.
TEST(FdPassing, OnlyOneUnixStreamSocketIsTakenAndEveryOtherDescriptorIsClosed) {
    const auto streamEnd = [] {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        ::close(ends[1]);
        return ends[0];
    };
    const auto datagramEnd = [] {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, ends), 0);
        ::close(ends[1]);
        return ends[0];
    };
    const auto pipeEnd = [] {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        ::close(ends[1]);
        return ends[0];
    };
    const auto tcp = [] { return ::socket(AF_INET, SOCK_STREAM, 0); };
    const struct {
        const char* what;
        std::vector<std::function<int()>> sent;  // descriptors in one message, in order
        bool taken;
    } cases[] = {
        {"one Unix stream socket", {streamEnd}, true},
        {"two Unix stream sockets", {streamEnd, streamEnd}, false},
        {"a Unix datagram socket", {datagramEnd}, false},
        {"a pipe", {pipeEnd}, false},
        {"a TCP socket", {tcp}, false},
        {"more than the message has room for", std::vector<std::function<int()>>(40, streamEnd),
         false},
        {"no descriptor", {}, false},
    };
    for (const auto& c : cases) {
        Pair pair;
        std::vector<int> fds;
        for (const auto& make : c.sent) fds.push_back(make());
        servicetest::SendDescriptors(pair.a.get(), fds);
        for (int fd : fds) ::close(fd);
        const std::size_t before = OpenDescriptors();
        platform::UniqueFd received = ReceiveFd(pair.b.get(), In(5s));
        EXPECT_EQ(received.get() >= 0, c.taken) << c.what;
        EXPECT_EQ(OpenDescriptors(), before + (c.taken ? 1 : 0)) << c.what;
    }
}

TEST(Messages, EveryFieldComesBackAsItWent) {
    watch::EchoEndpoint echo;
    echo.host = "::1";
    echo.port = 65535;
    echo.limits.connect = 1ms;
    echo.limits.exchange = 2ms;
    echo.limits.call = 3ms;
    echo.limits.maxHeaderBytes = 4;
    echo.limits.maxBodyBytes = 5;
    const std::optional<watch::EchoEndpoint> back = DecodeGetIp(EncodeGetIp(echo));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->host, "::1");
    EXPECT_EQ(back->port, 65535);
    EXPECT_EQ(back->limits.connect, 1ms);
    EXPECT_EQ(back->limits.exchange, 2ms);
    EXPECT_EQ(back->limits.call, 3ms);
    EXPECT_EQ(back->limits.maxHeaderBytes, 4u);
    EXPECT_EQ(back->limits.maxBodyBytes, 5u);

    MajServerCall call{"EURODNS",
                       {"h:8245", "u", std::string(40000, 'p'), "d1", "", "d 3&", "\xc3\xa9"},
                       std::string("1.2.3.4\r\n\0", 10),
                       {"http", echo.limits},
                       true};
    const std::optional<MajServerCall> update = DecodeMajServer(EncodeMajServer(call));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->provider, call.provider);
    EXPECT_EQ(update->settings, call.settings);
    EXPECT_EQ(update->ip, call.ip);
    EXPECT_EQ(update->options.defaultScheme, "http");
    EXPECT_EQ(update->options.limits.call, 3ms);
    EXPECT_TRUE(update->hasHandler);

    const std::optional<ChallengeAnswer> answer = DecodeAnswer(EncodeAnswer({{"u", "p w"}, true}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->authentication.username, "u");
    EXPECT_EQ(answer->authentication.password, "p w");
    EXPECT_TRUE(answer->handled);
    EXPECT_EQ(DecodeResult(EncodeResult(std::string("r\r\0", 3))), std::string("r\r\0", 3));

    const struct {
        const char* what;
        ServiceRequest request;
    } starts[] = {
        {"a lookup, the file alone, no ceiling",
         {ServiceRole::Lookup, {"/etc/ssl/x.pem", std::nullopt}, {47443, 53}, std::nullopt, false}},
        {"an update, the folder alone, ceiling 0, strict",
         {ServiceRole::Update, {std::nullopt, "/c"}, {65535, 256, 53}, 0, true}},
        {"no port, ceiling 7", {ServiceRole::Update, {"", ""}, {}, 7, false}},
    };
    for (const auto& c : starts) {
        const std::optional<ServiceRequest> start = DecodeStart(EncodeStart(c.request));
        ASSERT_TRUE(start) << c.what;
        EXPECT_EQ(start->role, c.request.role) << c.what;
        EXPECT_EQ(start->trust, c.request.trust) << c.what;
        EXPECT_EQ(start->connectPorts, c.request.connectPorts) << c.what;
        EXPECT_EQ(start->landlockAbiCeiling, c.request.landlockAbiCeiling) << c.what;
        EXPECT_EQ(start->seccompKillUnlisted, c.request.seccompKillUnlisted) << c.what;
    }
    EXPECT_EQ(DecodeStop(EncodeStop(ServiceRole::Update)), ServiceRole::Update);
    EXPECT_EQ(DecodeStop(EncodeStop(ServiceRole::Lookup)), ServiceRole::Lookup);
    const std::optional<ConfinementNote> note = DecodeConfinement(EncodeConfinement({false, "w"}));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->floorHeld);
    EXPECT_EQ(note->why, "w");
    EXPECT_TRUE(DecodeConfinement(EncodeConfinement({true, ""}))->floorHeld);
    const std::optional<StartedReply> started = DecodeStarted(EncodeStarted({4242, ""}));
    ASSERT_TRUE(started);
    EXPECT_EQ(started->pid, 4242);
    EXPECT_EQ(DecodeStarted(EncodeStarted({-1, "no fork"}))->pid, -1);
}

TEST(Messages, ACutOrLongerOrOtherMessageIsRefused) {
    const std::string result = EncodeResult("text");
    for (std::size_t size = 0; size < result.size(); ++size)
        EXPECT_FALSE(DecodeResult(result.substr(0, size))) << size;
    EXPECT_FALSE(DecodeResult(result + "x"));
    EXPECT_FALSE(DecodeResult(EncodeChallenge()));
    EXPECT_FALSE(DecodeGetIp(result));
    // A role the spawner does not know, and a port text cut in the middle of a port.
    std::string stop = EncodeStop(ServiceRole::Lookup);
    stop.back() = 'X';
    EXPECT_FALSE(DecodeStop(stop));
    std::string start = EncodeStart({ServiceRole::Lookup, {}, {443}, std::nullopt, false});
    const std::size_t ports = start.find(std::string("\x01\xBB", 2));
    ASSERT_NE(ports, std::string::npos);
    start.erase(ports + 1, 1);
    start[ports - 4] = '\x01';  // the text's length (low byte first), now one byte
    EXPECT_FALSE(DecodeStart(start));
    const std::string update = EncodeMajServer({});
    EXPECT_FALSE(DecodeMajServer(update.substr(0, update.size() - 1)));
    EXPECT_EQ(KindOf(EncodeChallenge()), MessageKind::Challenge);
    EXPECT_FALSE(KindOf(""));
    EXPECT_FALSE(KindOf("?"));
    // A length field that claims more than the message holds.
    EXPECT_FALSE(DecodeResult(std::string("R") + Header(0xFFFFFFFF)));
}

}  // namespace
}  // namespace dyndesk::service
