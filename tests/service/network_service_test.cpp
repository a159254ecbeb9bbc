// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The lookup and the update run through the network service as the window runs them: the same
// texts as in-process, the window's challenge handler, a service that dies or hangs in a call,
// a spawner that is gone, and which process holds the sockets.
#include "service/network_service.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "service/child_process.h"
#include "service/messages.h"
#include "service/wire.h"
#include "tests/service/send_descriptors.h"
#include "tests/service/service_test_support.h"
#include "tests/support/expected_request.h"
#include "tests/support/loopback_server.h"
#include "tests/support/open_sockets.h"
#include "tests/support/process_tree.h"
#include "tests/support/test_pki.h"

namespace dyndesk::servicetest {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::Answer;
using testsupport::ScriptedServer;

settings::ProviderSettings kSettings(std::uint16_t port, std::vector<std::string> domains) {
    domains.resize(4);
    return {"127.0.0.1:" + std::to_string(port),
            "user",
            "pass",
            domains[0],
            domains[1],
            domains[2],
            domains[3]};
}

Answer Held() {
    Answer a;
    a.silent = true;
    return a;
}

// The spawner's services now, and whether any of them is a zombie.
std::vector<pid_t> Services() {
    return testsupport::ChildrenOf(PlainSpawner()->pid());
}

// Waits until `server` has accepted a connection, then runs `act` on this thread.
std::thread WhenConnected(const ScriptedServer& server, std::function<void()> act) {
    return std::thread([&server, act = std::move(act)] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (server.Connections() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        act();
    });
}

class NetworkServiceTest : public ::testing::Test {
  protected:
    testsupport::TrustTestCa trust;
    service::NetworkService network{PlainSpawner()};
};

TEST_F(NetworkServiceTest, LookupTextsAreThoseOfTheLookupInThisProcessByteForByte) {
    const struct {
        const char* what;
        Answer answer;
    } cases[] = {
        {"an address with its line end", Reply(200, "203.0.113.7\r\n")},
        {"no body", Reply(204, "")},
        {"a protocol failure", Reply(404, "Not Found")},
        {"a redirect", Reply(302, "moved", "Location: https://elsewhere/\r\n")},
        {"a body in ISO-8859-1", Reply(200, "caf\xe9")},
        {"a body in UTF-8",
         Reply(200, "caf\xc3\xa9", "Content-Type: text/plain; charset=utf-8\r\n")},
    };
    for (const auto& c : cases) {
        ScriptedServer server(TlsServer(), std::vector<Answer>{c.answer, c.answer});
        const std::string inProcess = watch::GetIp(Echo(server.port()));
        EXPECT_EQ(network.GetIp(Echo(server.port())), inProcess) << c.what;
        EXPECT_EQ(server.Requests().size(), 2u) << c.what;
        EXPECT_EQ(server.Requests()[1], server.Requests()[0]) << c.what;
    }
    // A socket failure: the message with its CR LF, as in-process.
    const std::uint16_t closed = testsupport::ClosedLoopbackPort();
    EXPECT_EQ(network.GetIp(Echo(closed)), watch::GetIp(Echo(closed)));
    EXPECT_THAT(network.GetIp(Echo(closed)),
                ::testing::StartsWith("GetIp: Error: Socket Error # "));
}

TEST_F(NetworkServiceTest, AChallengeIsAnsweredOnTheCallersThreadOncePerUpdate) {
    ScriptedServer provider(testsupport::PlainServerOptions(),
                            std::vector<Answer>{Reply(401, "denied"), Reply(401, "again")});
    std::vector<std::string> asked;
    const std::thread::id caller = std::this_thread::get_id();
    const net::ChallengeHandler handler = [&](net::Authentication& a, bool& handled) {
        asked.push_back(std::this_thread::get_id() == caller ? "caller" : "other thread");
        update::IdHTTPAuthorization("user", "pass", a, handled);
    };
    const std::string text =
        network.MajServer("OVH", kSettings(provider.port(), {"a.example", "b.example"}),
                          "203.0.113.7", handler, PlainUpdate());
    EXPECT_EQ(text, "MajServer: OVH= denied\ragain\r");
    EXPECT_THAT(asked, ElementsAre("caller"));
    const std::string host = "127.0.0.1:" + std::to_string(provider.port());
    const std::string basic = "Basic dXNlcjpwYXNz";
    EXPECT_THAT(
        provider.Requests(),
        ElementsAre(
            testsupport::ExpectedGet(
                "/nic/update?system=dyndns&hostname=a.example&myip=203.0.113.7", host, basic),
            testsupport::ExpectedGet(
                "/nic/update?system=dyndns&hostname=b.example&myip=203.0.113.7", host, basic)));
    // Without a handler of the window's, the update answers with its own credentials.
    ScriptedServer again(testsupport::PlainServerOptions(), std::vector<Answer>{Reply(401, "d")});
    EXPECT_EQ(network.MajServer("OVH", kSettings(again.port(), {"a.example"}), "1.2.3.4", {},
                                PlainUpdate()),
              "MajServer: OVH= d\r");
}

TEST_F(NetworkServiceTest, AServiceKilledInAHeldCallFailsItAndTheNextCallHasANewService) {
    ScriptedServer good(testsupport::PlainServerOptions(),
                        std::vector<Answer>(4, Reply(200, "ok")));
    const struct {
        const char* what;
        bool tls;
        std::function<std::string(std::uint16_t port)> call;
        std::string text;
    } cases[] = {
        {"lookup", true, [&](std::uint16_t port) { return network.GetIp(Echo(port)); },
         "GetIp: Error: The network service ended before the reply."},
        {"update", false,
         [&](std::uint16_t port) {
             return network.MajServer("EURODNS", kSettings(port, {"a.example", "b.example"}),
                                      "1.2.3.4", {}, PlainUpdate());
         },
         "MajServer: EURODNS= Error: The network service ended before the reply."},
    };
    for (const auto& c : cases) {
        ScriptedServer held(c.tls ? TlsServer() : testsupport::PlainServerOptions(),
                            std::vector<Answer>{Held()});
        std::vector<pid_t> killed;
        std::vector<int> windowSockets{-1};
        std::thread killer = WhenConnected(held, [&] {
            // The service holds the connection; this process holds none to the server.
            windowSockets = testsupport::SocketsConnectedTo(held.port());
            killed = Services();
            for (pid_t pid : killed) ::kill(pid, SIGKILL);
        });
        EXPECT_EQ(c.call(held.port()), c.text) << c.what;
        killer.join();
        EXPECT_THAT(windowSockets, IsEmpty()) << c.what;
        ASSERT_EQ(killed.size(), 1u) << c.what;

        EXPECT_EQ(network.MajServer("OVH", kSettings(good.port(), {"a.example"}), "1.2.3.4", {},
                                    PlainUpdate()),
                  "MajServer: OVH= ok\r")
            << c.what;
        // The killed one is reaped, and the update's own service is gone with its call.
        EXPECT_THAT(Services(), IsEmpty()) << c.what;
        EXPECT_EQ(testsupport::ProcessState(killed[0]), std::nullopt) << c.what << ": not reaped";
    }
}

// A process of the service's killed between two calls (the window's one child, the spawner, as
// a user or the OOM killer sees it, or the service): the next call is not failed for it, and
// runs through a new service, and a new spawner where the spawner went.
TEST_F(NetworkServiceTest, AProcessKilledBetweenCallsFailsNoCallAndIsReplaced) {
    ScriptedServer good(TlsServer(), std::vector<Answer>(4, Reply(200, "203.0.113.7")));
    const auto lookup = [&] { return network.GetIp(Echo(good.port())); };
    for (const bool spawner : {false, true}) {
        SCOPED_TRACE(spawner ? "the spawner killed" : "the lookup service killed");
        ASSERT_EQ(lookup(), "203.0.113.7");
        const pid_t oldSpawner = PlainSpawner()->pid();
        const std::vector<pid_t> service = Services();
        ASSERT_EQ(service.size(), 1u);
        // Until it has ended as the window sees it: every thread of it gone, not only its first
        // (a zombie whose resolver threads still end).
        const platform::UniqueFd ended = service::OpenPidfd(service[0]);
        ASSERT_GE(ended.get(), 0);
        ASSERT_EQ(::kill(spawner ? oldSpawner : service[0], SIGKILL), 0);
        pollfd watched{ended.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&watched, 1, 10'000), 1);

        EXPECT_EQ(lookup(), "203.0.113.7");
        EXPECT_EQ(PlainSpawner()->pid() != oldSpawner, spawner);
        if (spawner) {
            EXPECT_EQ(testsupport::ProcessState(oldSpawner), std::nullopt) << "not reaped";
        }
        const std::vector<pid_t> now = Services();
        ASSERT_EQ(now.size(), 1u);
        EXPECT_NE(now[0], service[0]);
    }
}

TEST_F(NetworkServiceTest, AServiceThatStopsAnsweringIsKilledOnceTheCallLimitAndAMarginPass) {
    ScriptedServer held(TlsServer(), std::vector<Answer>{Held()});
    watch::EchoEndpoint echo = Echo(held.port());
    // Long enough that the service is stopped well before its own limit would end the call, on
    // a loaded machine too.
    echo.limits.call = 2s;
    std::vector<pid_t> stopped;
    std::thread stopper = WhenConnected(held, [&] {
        stopped = Services();
        for (pid_t pid : stopped) ::kill(pid, SIGSTOP);  // neither its own limit nor a reply
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(network.GetIp(echo), "GetIp: Error: The network service did not reply in time.");
    const auto waited = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_GE(waited, echo.limits.call + service::NetworkService::kMargin);
    EXPECT_LT(waited, echo.limits.call + service::NetworkService::kMargin + 10s);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(testsupport::ProcessState(stopped[0]), std::nullopt);
    EXPECT_THAT(Services(), IsEmpty());
}

TEST_F(NetworkServiceTest, ACallerWithoutASpawnerOrWithOneThatIsGoneGetsTexts) {
    service::NetworkService none(nullptr);
    EXPECT_EQ(none.GetIp(Echo(1)), "GetIp: Error: The network service was not started.");
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]);  // the spawner's end: writing to it would raise SIGPIPE if not kept off
    service::NetworkService orphan(
        std::make_shared<service::Spawner>(platform::UniqueFd(ends[0]), -1));
    const std::string gone = "The network service cannot be started: its spawner is gone.";
    EXPECT_EQ(orphan.GetIp(Echo(1)), "GetIp: Error: " + gone);
    EXPECT_EQ(orphan.MajServer("OVH", kSettings(1, {"a"}), "1.2.3.4", {}, PlainUpdate()),
              "MajServer: OVH= Error: " + gone);
}

// ---- Hostile services -------------------------------------------------------------------

// A spawner and one service that the test plays over socket pairs: the window's side talks to
// them as to real ones. The spawner's replies are written before the call: "Started" with the
// service's channel, then "Stopped" for when the window ends the service.
struct PlayedService {
    platform::UniqueFd spawnerPeer;  // the spawner's end of the window's channel
    platform::UniqueFd peer;         // the service's end of its channel
    std::shared_ptr<service::Spawner> spawner;

    PlayedService() {
        int window[2];
        int channel[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, window), 0);
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
        spawnerPeer = platform::UniqueFd(window[1]);
        peer = platform::UniqueFd(channel[1]);
        const platform::UniqueFd windowEnd(channel[0]);
        // The test's own process stands for the service's: its end is never seen.
        EXPECT_TRUE(
            service::WriteFrame(spawnerPeer.get(), service::EncodeStarted({::getpid(), ""})));
        EXPECT_TRUE(service::SendFd(spawnerPeer.get(), windowEnd.get()));
        EXPECT_TRUE(service::WriteFrame(spawnerPeer.get(), service::EncodeStopped()));
        EXPECT_TRUE(service::WriteFrame(peer.get(), service::EncodeConfinement({true, ""})));
        spawner = std::make_shared<service::Spawner>(platform::UniqueFd(window[0]), -1);
    }
    // Sends `bytes` in one write: many small writes would each take a buffer of their own.
    void SendRaw(const std::string& bytes) const {
        EXPECT_EQ(::send(peer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
};

// A frame's length field.
std::string Header(std::size_t length) {
    std::string header(4, '\0');
    const auto field = static_cast<std::uint32_t>(length);
    std::memcpy(header.data(), &field, 4);
    return header;
}

// A message as a frame carries it: its length, then its bytes.
std::string Framed(const std::string& message) {
    return Header(message.size()) + message;
}

watch::EchoEndpoint SmallEcho() {
    watch::EchoEndpoint echo = Echo(1);
    echo.limits.call = 500ms;
    echo.limits.maxHeaderBytes = 1000;
    echo.limits.maxBodyBytes = 10000;
    return echo;
}

update::UpdateOptions SmallUpdate() {
    update::UpdateOptions options = PlainUpdate();
    options.limits = SmallEcho().limits;
    return options;
}

std::string FailedLookup(const std::string& why) {
    return "GetIp: Error: " + why;
}

std::string FailedUpdate(const std::string& why) {
    return "MajServer: OVH= Error: " + why;
}

// A result may be as long as the call's limits allow, decoded, and four times that for an
// update of four domains; a longer one ends the call at its length, before its bytes come: the
// service here announces it and then sends nothing, with its channel open.
TEST(HostileService, AResultLongerThanTheCallsLimitsAllowEndsTheCall) {
    const std::string broken = service::kServiceBroken;
    const std::size_t fourDecodedBodies = 4 * 3 * 10000;
    const std::size_t farTooLong = 64 * 1024 * 1024 - 9;
    const struct {
        const char* what;
        bool update;
        std::size_t length;  // of the result's text, past the update's own start
        bool taken;
    } cases[] = {
        {"a lookup of four bodies", false, fourDecodedBodies, false},
        {"an update of four bodies", true, fourDecodedBodies, true},
        {"a lookup of 64 MiB", false, farTooLong, false},
        {"an update of 64 MiB", true, farTooLong, false},
    };
    for (const auto& c : cases) {
        PlayedService played;
        const std::string start = c.update ? "MajServer: OVH= " : "";
        std::thread service([&] {
            EXPECT_EQ(service::ReadFrame(played.peer.get()).status, service::FrameRead::Status::Ok);
            if (c.taken) {
                played.SendRaw(Framed(service::EncodeResult(start + std::string(c.length, 'x'))));
            } else {
                const std::string announced = Framed(service::EncodeResult(start));
                played.SendRaw(Header(announced.size() - 4 + c.length) + announced.substr(4));
            }
        });
        service::NetworkService network(played.spawner);
        const std::string text =
            c.update ? network.MajServer("OVH", kSettings(1, {"a"}), "1.2.3.4", {}, SmallUpdate())
                     : network.GetIp(SmallEcho());
        service.join();
        const std::string expected = c.taken
                                         ? start + std::string(c.length, 'x')
                                         : (c.update ? FailedUpdate(broken) : FailedLookup(broken));
        EXPECT_TRUE(text == expected) << c.what << ": " << text.substr(0, 80);
    }
}

// A result that comes a byte at a time keeps the channel ready all along: the call still ends
// at its limit and margin.
TEST(HostileService, AResultThatTricklesEndsAtTheCallsDeadline) {
    PlayedService played;
    std::atomic<bool> stop{false};
    std::thread service([&] {
        service::ReadFrame(played.peer.get());
        for (char byte : Framed(service::EncodeResult(std::string(999, '1')))) {
            if (stop || ::send(played.peer.get(), &byte, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(20ms);  // 20 s in all, far past the deadline
        }
    });
    service::NetworkService network(played.spawner);
    const auto start = std::chrono::steady_clock::now();
    const std::string text = network.GetIp(SmallEcho());
    const auto waited = std::chrono::steady_clock::now() - start;
    stop = true;
    service.join();
    EXPECT_EQ(text, FailedLookup(service::kServiceSilent));
    EXPECT_GE(waited, SmallEcho().limits.call + service::NetworkService::kMargin);
}

// The update's one question is answered; a second ends the call, however many follow.
TEST(HostileService, ASecondQuestionEndsTheUpdate) {
    PlayedService played;
    std::string flood;
    for (int i = 0; i < 1000; ++i) flood += Framed(service::EncodeChallenge());
    played.SendRaw(flood);
    int asked = 0;
    const net::ChallengeHandler handler = [&](net::Authentication& a, bool& handled) {
        ++asked;
        update::IdHTTPAuthorization("user", "pass", a, handled);
    };
    service::NetworkService network(played.spawner);
    EXPECT_EQ(network.MajServer("OVH", kSettings(1, {"a"}), "1.2.3.4", handler, SmallUpdate()),
              FailedUpdate(service::kServiceBroken));
    EXPECT_EQ(asked, 1);
    // A lookup has no question at all.
    PlayedService lookup;
    lookup.SendRaw(Framed(service::EncodeChallenge()));
    service::NetworkService other(lookup.spawner);
    EXPECT_EQ(other.GetIp(SmallEcho()), FailedLookup(service::kServiceBroken));
}

// A service that reads nothing: the window's request stops in a full socket buffer, and the
// call ends at its deadline as a service that did not reply.
TEST(HostileService, ARequestThatCannotBeWrittenEndsAsNoReplyInTime) {
    PlayedService played;
    service::NetworkService network(played.spawner);
    settings::ProviderSettings settings = kSettings(1, {"a"});
    settings.Domain2 = std::string(16 * 1024 * 1024, 'd');  // far more than the buffers hold
    EXPECT_EQ(network.MajServer("OVH", settings, "1.2.3.4", {}, SmallUpdate()),
              FailedUpdate(service::kServiceSilent));
}

// Whether the other end of `fd` (a socket pair's or a pipe's) has been closed everywhere.
bool OtherEndClosed(int fd) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

// What the spawner hands over with "Started" must be one Unix stream socket: a second
// descriptor, or one of another kind, fails the start, and none of them stays open here.
TEST(HostileService, DescriptorsSentWithStartedAreClosedUnlessTheOneChannel) {
    for (const bool two : {true, false}) {
        SCOPED_TRACE(two ? "two stream sockets" : "a pipe");
        int window[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, window), 0);
        const platform::UniqueFd spawnerPeer(window[1]);
        // The test keeps one end of each; the window is sent the other.
        std::vector<platform::UniqueFd> kept;
        std::vector<int> sent;
        for (int i = 0; i < (two ? 2 : 1); ++i) {
            int ends[2];
            ASSERT_EQ(two ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                          : ::pipe2(ends, O_CLOEXEC),
                      0);
            sent.push_back(ends[0]);
            kept.emplace_back(ends[1]);
        }
        ASSERT_TRUE(service::WriteFrame(spawnerPeer.get(), service::EncodeStarted({4242, ""})));
        servicetest::SendDescriptors(spawnerPeer.get(), sent);
        for (int fd : sent) ::close(fd);
        service::NetworkService network(
            std::make_shared<service::Spawner>(platform::UniqueFd(window[0]), -1));
        EXPECT_EQ(network.GetIp(SmallEcho()),
                  FailedLookup("The network service cannot be started: its spawner is gone."));
        for (const platform::UniqueFd& end : kept) EXPECT_TRUE(OtherEndClosed(end.get()));
    }
}

TEST(SocketCheck, SeesTheClientOfALookupInThisProcess) {
    testsupport::TrustTestCa trust;
    ScriptedServer held(TlsServer(), std::vector<Answer>{Held()});
    watch::EchoEndpoint echo = Echo(held.port());
    echo.limits.exchange = 1s;
    std::vector<int> sockets;
    std::thread look = WhenConnected(held, [&] {
        std::this_thread::sleep_for(100ms);
        sockets = testsupport::SocketsConnectedTo(held.port());
    });
    watch::GetIp(echo);
    look.join();
    EXPECT_EQ(sockets.size(), 1u);
}

TEST(StartSpawner, RefusesAProcessThatAlreadyRunsAnotherThread) {
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) std::this_thread::sleep_for(1ms);
    });
    EXPECT_THROW(service::StartSpawner(), std::logic_error);
    done = true;
    other.join();
}

}  // namespace
}  // namespace dyndesk::servicetest
