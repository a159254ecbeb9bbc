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
#include <set>
#include <string_view>
#include <thread>
#include <tuple>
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

// --- messages ------------------------------------------------------------------------------------
// Each comparison below names every field of its type, so that a field the message leaves out
// shows as a value that did not come back.

bool Same(const net::Limits& a, const net::Limits& b) {
    return std::tie(a.connect, a.exchange, a.call, a.maxHeaderBytes, a.maxBodyBytes) ==
           std::tie(b.connect, b.exchange, b.call, b.maxHeaderBytes, b.maxBodyBytes);
}

bool Same(const watch::EchoEndpoint& a, const watch::EchoEndpoint& b) {
    return a.host == b.host && a.port == b.port && Same(a.limits, b.limits);
}

bool Same(const MajServerCall& a, const MajServerCall& b) {
    return a.provider == b.provider && a.settings == b.settings && a.ip == b.ip &&
           a.options.defaultScheme == b.options.defaultScheme &&
           Same(a.options.limits, b.options.limits) && a.hasHandler == b.hasHandler;
}

bool Same(const ChallengeAnswer& a, const ChallengeAnswer& b) {
    return a.authentication.username == b.authentication.username &&
           a.authentication.password == b.authentication.password && a.handled == b.handled;
}

bool Same(const ConfinementNote& a, const ConfinementNote& b) {
    return a.floorHeld == b.floorHeld && a.why == b.why;
}

bool Same(const ServiceRequest& a, const ServiceRequest& b) {
    return a.role == b.role && a.trust == b.trust && a.connectPorts == b.connectPorts &&
           a.landlockAbiCeiling == b.landlockAbiCeiling &&
           a.seccompKillUnlisted == b.seccompKillUnlisted;
}

bool Same(const StartedReply& a, const StartedReply& b) {
    return a.pid == b.pid && a.error == b.error;
}

bool Same(const std::string& a, const std::string& b) {
    return a == b;
}

bool Same(ServiceRole a, ServiceRole b) {
    return a == b;
}

// One message as it is sent, and whether some bytes read back as it.
struct MessageCase {
    std::string what;
    MessageKind kind;
    std::string bytes;
    std::function<bool(std::string_view)> readsBack;
};

template <class T, class Decoder>
MessageCase Case(std::string what, MessageKind kind, std::string bytes, Decoder decode,
                 T expected) {
    return {std::move(what), kind, std::move(bytes), [decode, expected](std::string_view bytes) {
                const auto back = decode(bytes);
                return back.has_value() && Same(*back, expected);
            }};
}

MessageCase KindAloneCase(std::string what, MessageKind kind, std::string bytes,
                          bool (*decode)(std::string_view)) {
    return {std::move(what), kind, std::move(bytes), decode};
}

net::Limits DistinctLimits() {
    net::Limits limits;
    limits.connect = 1ms;
    limits.exchange = 2ms;
    limits.call = 3ms;
    limits.maxHeaderBytes = 4;
    limits.maxBodyBytes = 5;
    return limits;
}

// Every kind of message, with a value in every field that is not its default; texts with a NUL
// and a line end, and one long enough for a length of two bytes.
std::vector<MessageCase> EveryMessage() {
    const watch::EchoEndpoint echo{"::1", 65535, DistinctLimits()};
    const MajServerCall call{"EURODNS",
                             {"h:8245", "u", std::string(300, 'p'), "d1", "", "d 3&", "\xc3\xa9"},
                             std::string("1.2.3.4\r\n\0", 10),
                             {"http", DistinctLimits(), {}},
                             true};
    const std::string result("r\r\0", 3);
    const ServiceRequest lookup{
        ServiceRole::Lookup, {"/etc/ssl/x.pem", std::nullopt}, {47443, 53}, std::nullopt, false};
    const ServiceRequest update{
        ServiceRole::Update, {std::nullopt, "/c"}, {65535, 256, 53}, 0, true};
    const ServiceRequest emptyPaths{ServiceRole::Update, {"", ""}, {}, 7, false};
    const ServiceRequest noCeiling{ServiceRole::Lookup, {}, {443}, -1, true};
    return {
        Case("a held floor", MessageKind::Confinement, EncodeConfinement({true, ""}),
             DecodeConfinement, ConfinementNote{true, ""}),
        Case("a floor not held", MessageKind::Confinement, EncodeConfinement({false, "w"}),
             DecodeConfinement, ConfinementNote{false, "w"}),
        Case("a lookup", MessageKind::GetIp, EncodeGetIp(echo), DecodeGetIp, echo),
        Case("an update", MessageKind::MajServer, EncodeMajServer(call), DecodeMajServer, call),
        KindAloneCase("a question", MessageKind::Challenge, EncodeChallenge(), IsChallenge),
        Case("an answer", MessageKind::Answer, EncodeAnswer({{"u", "p w"}, true}), DecodeAnswer,
             ChallengeAnswer{{"u", "p w"}, true}),
        Case("a result", MessageKind::Result, EncodeResult(result), DecodeResult, result),
        Case("a lookup's start, the file alone", MessageKind::Start, EncodeStart(lookup),
             DecodeStart, lookup),
        Case("an update's start, the folder alone, ceiling 0, strict", MessageKind::Start,
             EncodeStart(update), DecodeStart, update),
        Case("a start with empty paths, no port, ceiling 7", MessageKind::Start,
             EncodeStart(emptyPaths), DecodeStart, emptyPaths),
        Case("a start with a negative ceiling", MessageKind::Start, EncodeStart(noCeiling),
             DecodeStart, noCeiling),
        Case("a start's reply", MessageKind::Started, EncodeStarted({4242, ""}), DecodeStarted,
             StartedReply{4242, ""}),
        Case("a refused start", MessageKind::Started, EncodeStarted({-1, "no fork"}), DecodeStarted,
             StartedReply{-1, "no fork"}),
        Case("a lookup's stop", MessageKind::Stop, EncodeStop(ServiceRole::Lookup), DecodeStop,
             ServiceRole::Lookup),
        Case("an update's stop", MessageKind::Stop, EncodeStop(ServiceRole::Update), DecodeStop,
             ServiceRole::Update),
        KindAloneCase("a stop's reply", MessageKind::Stopped, EncodeStopped(), IsStopped),
    };
}

TEST(Messages, EveryMessageComesBackAsItWentAndTellsItsKind) {
    std::set<MessageKind> kinds;
    for (const MessageCase& c : EveryMessage()) {
        EXPECT_TRUE(c.readsBack(c.bytes)) << c.what;
        EXPECT_EQ(KindOf(c.bytes), c.kind) << c.what;
        kinds.insert(c.kind);
    }
    EXPECT_EQ(kinds.size(), 10U);  // every kind the channels know
    EXPECT_FALSE(KindOf(""));
    EXPECT_FALSE(KindOf("?"));
}

// A writer with one field more than the reader takes, or one fewer, is what a list kept twice
// could drift into: such a message is refused, never read with its fields shifted. And so is a
// message of any other kind, whatever it holds.
TEST(Messages, AMessageCutShortLongerOrOfAnotherKindIsRefused) {
    const std::vector<MessageCase> every = EveryMessage();
    for (const MessageCase& c : every) {
        for (std::size_t size = 0; size < c.bytes.size(); ++size)
            EXPECT_FALSE(c.readsBack(c.bytes.substr(0, size))) << c.what << " cut at " << size;
        EXPECT_FALSE(c.readsBack(c.bytes + '\0')) << c.what;
        EXPECT_FALSE(c.readsBack(c.bytes + std::string(4, '\0'))) << c.what << " and a text";
        EXPECT_FALSE(c.readsBack(c.bytes + std::string(8, '\0'))) << c.what << " and a number";
        for (const MessageCase& other : every) {
            if (other.kind == c.kind) continue;
            std::string relabelled = c.bytes;
            relabelled.front() = static_cast<char>(other.kind);
            EXPECT_FALSE(c.readsBack(relabelled)) << c.what << " as " << other.what;
            EXPECT_FALSE(c.readsBack(other.bytes)) << c.what << " given " << other.what;
        }
    }
}

// The reader checks each field's range, not only its length.
TEST(Messages, AFieldOutOfItsRangeIsRefused) {
    const auto message = [](MessageKind kind, const std::function<void(FieldWriter&)>& fields) {
        FieldWriter out(static_cast<char>(kind));
        fields(out);
        return out.bytes();
    };
    const auto limits = [](FieldWriter& out) {
        return FieldsOf(out, static_cast<const net::Limits&>(DistinctLimits()));
    };
    const auto paths = [](FieldWriter& out) { return out.Flag(false) && out.Flag(false); };
    EXPECT_TRUE(DecodeGetIp(message(MessageKind::GetIp, [&](FieldWriter& out) {
        out.Text("h") && out.Number(65535) && limits(out);
    })));
    EXPECT_FALSE(DecodeGetIp(message(MessageKind::GetIp, [&](FieldWriter& out) {
        out.Text("h") && out.Number(65536) && limits(out);
    }))) << "a port past 65535";
    EXPECT_FALSE(DecodeConfinement(message(MessageKind::Confinement, [](FieldWriter& out) {
        out.Number(2) && out.Text("");
    }))) << "a flag of 2";
    EXPECT_FALSE(DecodeStop(message(MessageKind::Stop, [](FieldWriter& out) {
        out.Number(static_cast<int>('X'));
    }))) << "a role of no service";
    EXPECT_FALSE(DecodeStart(message(MessageKind::Start, [&](FieldWriter& out) {
        out.OneOf(ServiceRole::Lookup, {}) && paths(out) &&
            out.Text(std::string("\x01\xBB\x00", 3)) && out.Flag(false) && out.Flag(false);
    }))) << "ports cut in the middle of a port";
    EXPECT_FALSE(DecodeStarted(message(MessageKind::Started, [](FieldWriter& out) {
        out.Number(std::uint64_t{1} << 40) && out.Text("");
    }))) << "a process id past an int";
    EXPECT_FALSE(DecodeResult(std::string("R") + Header(0xFFFFFFFF)))
        << "a text longer than the message";
}

// The list of a message's fields is one function: whatever walks it, writer or reader, meets the
// same fields in the same order.
struct FieldTrace {
    std::string seen;
    bool Text(const std::string& /*t*/) { return Note('T'); }
    template <class N>
    bool Number(const N& /*n*/) {
        return Note('N');
    }
    bool Flag(const bool& /*f*/) { return Note('B'); }
    bool Milliseconds(const std::chrono::milliseconds& /*d*/) { return Note('D'); }
    template <class T>
    bool Optional(const std::optional<T>& /*v*/) {
        return Note('O');
    }
    bool Ports(const std::vector<std::uint16_t>& /*p*/) { return Note('P'); }
    template <class E>
    bool OneOf(const E& /*v*/, std::initializer_list<E> /*known*/) {
        return Note('E');
    }
    bool Note(char field) {
        seen += field;
        return true;
    }
};

template <class M>
void ExpectOneList(const char* what) {
    M message{};
    FieldTrace written;
    FieldTrace read;
    FieldsOf(written, static_cast<const M&>(message));
    FieldsOf(read, message);
    EXPECT_EQ(written.seen, read.seen) << what;
    EXPECT_FALSE(written.seen.empty()) << what;
}

TEST(Messages, TheWriterAndTheReaderWalkOneListOfFields) {
    ExpectOneList<ConfinementNote>("confinement");
    ExpectOneList<watch::EchoEndpoint>("lookup");
    ExpectOneList<MajServerCall>("update");
    ExpectOneList<ChallengeAnswer>("answer");
    ExpectOneList<ServiceRequest>("start");
    ExpectOneList<StartedReply>("started");
}

}  // namespace
}  // namespace dyndesk::service
