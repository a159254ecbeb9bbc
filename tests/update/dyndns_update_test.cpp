// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// MajServer against loopback servers, with the update over TLS and ServerName kept off the wire
// when it could break the request.
#include "update/dyndns_update.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "platform/net/connection.h"
#include "tests/support/expected_request.h"
#include "tests/support/loopback_server.h"
#include "tests/support/private_network.h"
#include "tests/support/test_pki.h"
#include "tests/update/update_test_options.h"

namespace dyndesk::update {
namespace {

using testsupport::Answer;
using testsupport::HttpReply;
using testsupport::OkAnswer;
using testsupport::ScriptedServer;
using testsupport::ServerOptions;
using testsupport::TestPki;
using testsupport::TrustTestCa;

const std::string kPrefix = "MajServer: OVH= ";

UpdateOptions Https() {
    UpdateOptions o = Http();
    o.defaultScheme = "https";
    return o;
}

std::string Call(const std::string& server, const std::string& d1, const std::string& d2,
                 const std::string& d3, const std::string& d4, const UpdateOptions& options,
                 const std::string& user = "user", const std::string& password = "pass",
                 const std::string& ip = "203.0.113.7") {
    return MajServer("OVH", {server, user, password, d1, d2, d3, d4}, ip, {}, options);
}

// The request of one domain with the credentials "user" and "pass".
std::string Expected(const std::string& host, const std::string& domain, const std::string& ip,
                     const std::string& cookie = "") {
    return testsupport::ExpectedGet("/nic/update?system=dyndns&hostname=" + domain + "&myip=" + ip,
                                    host, "Basic dXNlcjpwYXNz", cookie);
}

TEST(IdHTTPAuthorization, AnswersWithTheCallsCredentials) {
    net::Authentication a{"someone", "else"};
    bool handled = false;
    IdHTTPAuthorization("user", "pass", a, handled);
    EXPECT_EQ(a.username, "user");
    EXPECT_EQ(a.password, "pass");
    EXPECT_TRUE(handled);
}

TEST(MajServer, ParameterTest) {
    ScriptedServer server(testsupport::PlainServerOptions(), {OkAnswer("x")});
    const std::string s = Server(server);
    const struct {
        std::string server, user, password, ip;
    } cases[] = {
        {"", "u", "p", "1.2.3.4"}, {s, "", "p", "1.2.3.4"}, {s, "u", "", "1.2.3.4"},
        {s, "u", "p", ""},         {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            MajServer("OVH", {c.server, c.user, c.password, "a", "b", "c", "d"}, c.ip, {}, Http()),
            "MajServer: OVH= Param\xC3\xA8tres error");
    }
    // Nothing is trimmed: a blank is not empty.
    EXPECT_EQ(MajServer("EURODNS", {s, " ", " ", "", "", "", ""}, " ", {}, Http()),
              "MajServer: EURODNS= ");
    EXPECT_EQ(server.Connections(), 0);
}

TEST(MajServer, AllDomainsEmptySendsNothing) {
    ScriptedServer server(testsupport::PlainServerOptions(), {OkAnswer("x")});
    EXPECT_EQ(Call(Server(server), "", "", "", "", Http()), kPrefix);
    EXPECT_EQ(server.Connections(), 0);
}

TEST(MajServer, DomainsInOrderOnOneConnection) {
    ScriptedServer server(testsupport::PlainServerOptions(),
                          {OkAnswer("good 203.0.113.7"), OkAnswer("nochg 203.0.113.7")});
    EXPECT_EQ(Call(Server(server), "one.example", "", "three.example", "", Http()),
              kPrefix + "good 203.0.113.7\rnochg 203.0.113.7\r");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], Expected(Server(server), "one.example", "203.0.113.7"));
    EXPECT_EQ(requests[1], Expected(Server(server), "three.example", "203.0.113.7"));
    EXPECT_EQ(server.Connections(), 1);
}

TEST(MajServer, FourDomains) {
    ScriptedServer server(testsupport::PlainServerOptions(),
                          {OkAnswer("1"), OkAnswer("2"), OkAnswer("3"), OkAnswer("4")});
    EXPECT_EQ(Call(Server(server), "a", "b", "c", "d", Http()), kPrefix + "1\r2\r3\r4\r");
    EXPECT_EQ(server.Connections(), 1);
}

struct ResultCase {
    const char* name;
    std::vector<Answer> script;
    std::string result;
    std::size_t requests;
};

// What the update adds to the client's outcome: the joins, one carriage return after each reply
// text, the failure texts, and no request after a failure. How each reply is judged is the
// client's (reply_classifier_test.cpp, http_client_test.cpp).
TEST(MajServer, ResultTexts) {
    const ResultCase cases[] = {
        {"200 then 404",
         {OkAnswer("r1"), Answer{HttpReply("HTTP/1.1 404 Not Found", "", "B")}},
         kPrefix + "r1\rError Code: 404Error Message: B",
         2},
        {"204: a lone carriage return",
         {Answer{"HTTP/1.1 204 No Content\r\n\r\n"}, OkAnswer("2"), OkAnswer("3"), OkAnswer("4")},
         kPrefix + "\r2\r3\r4\r",
         4},
        {"word status written -1",
         {Answer{HttpReply("HTTP/1.1 Bad", "", "body")}},
         kPrefix + "Error Code: -1Error Message: body",
         1},
        {"body line breaks",
         {OkAnswer("good\r\n1.2.3.4\n"), OkAnswer("x\ry"), OkAnswer("3"), OkAnswer("4")},
         kPrefix + "good\r\n1.2.3.4\n\rx\ry\r3\r4\r",
         4},
        {"closed before a reply",
         {OkAnswer("1")},
         kPrefix + "1\rError: Connection closed by the server before a reply.",
         2},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(testsupport::PlainServerOptions(), c.script);
        EXPECT_EQ(Call(Server(server), "d1", "d2", "d3", "d4", Http()), c.result);
        EXPECT_EQ(server.Requests().size(), c.requests);
    }
}

TEST(MajServer, ChallengeKeepsTheSameAuthorization) {
    ScriptedServer server(testsupport::PlainServerOptions(),
                          {Answer{HttpReply("HTTP/1.1 401 Unauthorized", "", "B")}, OkAnswer("r2"),
                           Answer{HttpReply("HTTP/1.1 401 Unauthorized", "", "C")}});
    EXPECT_EQ(Call(Server(server), "d1", "d2", "d3", "", Http()), kPrefix + "B\rr2\rC\r");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const std::string& r : requests) {
        EXPECT_NE(r.find("\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
    }
}

TEST(MajServer, CannotConnect) {
    const std::string server = "127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort());
    EXPECT_EQ(Call(server, "d1", "d2", "", "", Http()), kPrefix + "Error: Socket Error # " +
                                                            std::to_string(ECONNREFUSED) +
                                                            "\r\nConnection refused.");
}

TEST(MajServer, EncodingAndCredentials) {
    ScriptedServer server(testsupport::PlainServerOptions(), {OkAnswer("1"), OkAnswer("2")});
    EXPECT_EQ(Call(Server(server), "a&b", "x y", "", "", Http(), " user", "pass ", "1.2.3.4"),
              kPrefix + "1\r2\r");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], Expected(Server(server), "a%26b", "1.2.3.4"));
    EXPECT_EQ(requests[1], Expected(Server(server), "x%20y", "1.2.3.4"));
}

TEST(MajServer, CookiesWithinOneCallOnly) {
    ScriptedServer server(testsupport::PlainServerOptions(),
                          {OkAnswer("1", "Set-Cookie: sid=7\r\n"), OkAnswer("2"), OkAnswer("3")});
    EXPECT_EQ(Call(Server(server), "a", "b", "", "", Http()), kPrefix + "1\r2\r");
    EXPECT_EQ(Call(Server(server), "c", "", "", "", Http()), kPrefix + "3\r");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].find("Cookie"), std::string::npos);
    EXPECT_EQ(requests[1], Expected(Server(server), "b", "203.0.113.7", "sid=7"));
    EXPECT_EQ(requests[2].find("Cookie"), std::string::npos);
    EXPECT_EQ(server.Connections(), 2);  // one per call
}

TEST(MajServer, ConnectionCloseInTheMiddle) {
    ScriptedServer server(
        testsupport::PlainServerOptions(),
        {OkAnswer("1"), Answer{HttpReply("HTTP/1.1 200 OK", "Connection: close\r\n", "2"), true},
         OkAnswer("3"), OkAnswer("4")});
    EXPECT_EQ(Call(Server(server), "a", "b", "c", "d", Http()), kPrefix + "1\r2\r3\r4\r");
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(MajServer, WholeUpdateBoundedByDefault) {
    EXPECT_EQ(UpdateOptions{}.limits.call, std::chrono::milliseconds(30000));
}

TEST(MajServer, ProviderSlowOnEveryDomain) {
    // Each reply comes well within the reply limit, but four of them do not fit in the call
    // limit: the update ends with the limit's failure, and the domains after it are not sent.
    ScriptedServer server(testsupport::PlainServerOptions(), [](const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return OkAnswer("slow");
    });
    UpdateOptions o = Http();
    o.limits.exchange = std::chrono::milliseconds(5000);
    o.limits.call = std::chrono::milliseconds(2000);
    const std::string result = Call(Server(server), "d1", "d2", "d3", "d4", o);
    // The replies that came in time (at most two: a third needs 2400 ms), then the failure.
    const std::size_t requests = server.Requests().size();
    ASSERT_GE(requests, 2u) << result;
    ASSERT_LE(requests, 3u) << result;
    std::string expected = kPrefix;
    for (std::size_t i = 0; i + 1 < requests; ++i) expected += "slow\r";
    EXPECT_EQ(result, expected + "Error: Update time limit of 2000 ms exceeded.");
    for (const std::string& request : server.Requests()) {
        EXPECT_EQ(request.find("hostname=d4"), std::string::npos);
    }
}

TEST(MajServer, PathCarriedByServerName) {
    ScriptedServer server(testsupport::PlainServerOptions(), {OkAnswer("1")});
    EXPECT_EQ(Call(Server(server) + "/dyn", "a", "", "", "", Http()), kPrefix + "1\r");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].rfind(
                  "GET /dyn/nic/update?system=dyndns&hostname=a&myip=203.0.113.7 HTTP/1.1\r\n", 0),
              0u);
}

// ---- TLS by default, and a ServerName that could break the request kept off the wire ----

TEST(MajServerSafety, HeaderInjectionNeverReachesTheWire) {
    ScriptedServer server(testsupport::PlainServerOptions(), {OkAnswer("1")});
    for (const std::string& bad : {Server(server) + "\r\nX-Injected: 1", Server(server) + " x",
                                   Server(server) + "\t", std::string("\n") + Server(server),
                                   Server(server) + "/a b", std::string(" ") + Server(server)}) {
        EXPECT_EQ(
            Call(bad, "a", "", "", "", Http()),
            kPrefix + "Error: ServerName holds a blank or a control character; nothing was sent.");
    }
    EXPECT_EQ(server.Connections(), 0);
}

TEST(MajServerSafety, HttpsByDefault) {
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                          {OkAnswer("good"), OkAnswer("nochg")});
    EXPECT_EQ(Call(Server(server, "localhost"), "a", "b", "", "", Https()),
              kPrefix + "good\rnochg\r");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              Expected(Server(server, "localhost"), "a", "203.0.113.7"));  // inside TLS
    EXPECT_EQ(server.Connections(), 1);
}

TEST(MajServerSafety, HttpsPrefixAccepted) {
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                          {OkAnswer("good")});
    // Even when the default scheme is http, "https://" asks for TLS; the prefix is not in Host.
    EXPECT_EQ(Call("HTTPS://" + Server(server, "localhost"), "a", "", "", "", Http()),
              kPrefix + "good\r");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], Expected(Server(server, "localhost"), "a", "203.0.113.7"));
}

// Limits for an update against a flooding server: the server's thread makes the flood while the
// client connects again, so every step gets ten times what it takes on a busy machine with the
// sanitizers; a check that held the connection for as long as the flood lasts still ends at the
// call limit.
UpdateOptions FloodOptions() {
    UpdateOptions o = Https();
    o.limits.connect = std::chrono::milliseconds(10000);
    o.limits.exchange = std::chrono::milliseconds(10000);
    o.limits.call = std::chrono::milliseconds(15000);
    return o;
}

TEST(MajServerSafety, AKeyUpdateFloodAfterTheFirstReplyEndsInAReconnect) {
    // After its first reply the provider sends TLS 1.3 KeyUpdate messages without end. The check
    // before reusing the connection takes only a few of them, and the second domain goes on a
    // new connection; a check that reads them for as long as they come would hold the update
    // until its call limit.
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    Answer flood = OkAnswer("good");
    flood.keyUpdateFlood = true;
    ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                          {flood, OkAnswer("nochg")});
    EXPECT_EQ(Call(Server(server, "localhost"), "a", "b", "", "", FloodOptions()),
              kPrefix + "good\rnochg\r");
    EXPECT_EQ(server.Connections(), 2);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], Expected(Server(server, "localhost"), "b", "203.0.113.7"));
}

// What the check before reusing a connection met.
struct CheckSeen {
    int checks = 0;
    bool floodReached = false;  // the flood's first burst was in the socket when it looked
    bool idle = true;           // what it answered
};

// The network's connection, which at the check before its reuse first lets the server's flood
// begin and waits until the flood's first burst has reached it: the check then meets a flood
// that keeps coming after a reply that came alone.
class FloodAtTheCheck final : public net::Connection {
  public:
    FloodAtTheCheck(std::unique_ptr<net::Connection> inner, testsupport::FloodCue& cue,
                    CheckSeen& seen)
        : inner_(std::move(inner)), cue_(cue), seen_(seen) {}

    bool WriteAll(std::string_view bytes, const net::Deadline& deadline,
                  std::string& error) override {
        return inner_->WriteAll(bytes, deadline, error);
    }
    long Read(char* buffer, std::size_t size, const net::Deadline& deadline,
              std::string& error) override {
        return inner_->Read(buffer, size, deadline, error);
    }
    bool Idle() override {
        ++seen_.checks;
        seen_.floodReached = cue_.StartAndWaitForFirstBurst(std::chrono::milliseconds(10000));
        seen_.idle = inner_->Idle();
        return seen_.idle;
    }
    bool ClosedCleanly() const override { return inner_->ClosedCleanly(); }

  private:
    std::unique_ptr<net::Connection> inner_;
    testsupport::FloodCue& cue_;
    CheckSeen& seen_;
};

TEST(MajServerSafety, AKeyUpdateFloodAfterAPauseEndsInAReconnect) {
    // The provider's reply comes alone; it floods KeyUpdate records from the moment the check
    // before reuse looks, and keeps on. The check takes its few kilobytes without waiting and
    // gives up, so the second domain goes on a new connection; a check without that budget would
    // read for as long as the flood lasts, or reuse the flooded connection, and either way end
    // at a limit.
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    auto cue = std::make_shared<testsupport::FloodCue>();
    Answer flood = OkAnswer("good");
    flood.keyUpdateFlood = true;
    flood.floodCue = cue;
    ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                          {flood, OkAnswer("nochg")});
    CheckSeen seen;
    int opened = 0;
    UpdateOptions o = FloodOptions();
    o.connector = [&](const net::Url& url, net::TlsContext* tls, const net::Deadline& deadline,
                      std::string& error) -> std::unique_ptr<net::Connection> {
        auto c = net::Connection::Open(url, tls, deadline, error);
        if (!c || opened++ > 0) return c;
        return std::make_unique<FloodAtTheCheck>(std::move(c), *cue, seen);
    };
    EXPECT_EQ(Call(Server(server, "localhost"), "a", "b", "", "", o), kPrefix + "good\rnochg\r");
    EXPECT_EQ(seen.checks, 1);
    EXPECT_TRUE(seen.floodReached);
    EXPECT_FALSE(seen.idle);
    EXPECT_EQ(server.Connections(), 2);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], Expected(Server(server, "localhost"), "b", "203.0.113.7"));
}

TEST(MajServerSafety, HttpPrefixSendsPlainHttp) {
    ScriptedServer server(testsupport::PlainServerOptions(),
                          {OkAnswer("plain"), OkAnswer("again")});
    for (const char* prefix : {"http://", "HtTp://"}) {
        EXPECT_EQ(Call(prefix + Server(server), "a", "", "", "", Https()),
                  kPrefix + (std::string(prefix) == "http://" ? "plain\r" : "again\r"));
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], Expected(Server(server), "a", "203.0.113.7"));
}

TEST(MajServerSafety, FailedCertificateCheckSendsNothing) {
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    for (const auto& [cert, key] : {std::pair{pki.untrustedCert, pki.untrustedKey},
                                    std::pair{pki.wrongNameCert, pki.wrongNameKey}}) {
        ScriptedServer server(testsupport::TlsServerOptions(cert, key), {OkAnswer("secret")});
        const std::string result = Call(Server(server, "localhost"), "a", "b", "", "", Https());
        EXPECT_EQ(result.rfind(kPrefix + "Error: Certificate check of localhost:" +
                                   std::to_string(server.port()) + " failed: ",
                               0),
                  0u)
            << result;
        EXPECT_TRUE(server.Requests().empty());
    }
}

// ---- fixed ports, each case in a network namespace of its own ------------------------------

using Outcome = testsupport::PrivateNetworkRun::Outcome;

struct DefaultPortCase {
    const char* name;
    bool tls;
    std::uint16_t port;
    const char* serverName;
    bool httpsByDefault;
};

class DefaultPortLeftOutOfHost : public ::testing::TestWithParam<DefaultPortCase> {};

// Port 80 written out or implied (plain) and 443 written out or implied (TLS): "Host" holds the
// host alone.
TEST_P(DefaultPortLeftOutOfHost, OnTheDefaultPort) {
    const DefaultPortCase c = GetParam();
    const TestPki& pki = TestPki::Get();  // made here, so that the child only reads it
    const auto run = testsupport::RunInPrivateNetwork([&] {
        TrustTestCa trust;
        ServerOptions o = c.tls ? testsupport::TlsServerOptions(pki.serverCert, pki.serverKey)
                                : testsupport::PlainServerOptions();
        o.port = c.port;
        ScriptedServer server(o, {OkAnswer("ok")});
        std::vector<std::string> seen{
            Call(c.serverName, "a", "", "", "", c.httpsByDefault ? Https() : Http())};
        for (const std::string& request : server.Requests()) seen.push_back(request);
        return seen;
    });
    if (run.outcome == Outcome::Skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.outcome, Outcome::Ran) << run.reason;
    EXPECT_EQ(run.values, (std::vector<std::string>{kPrefix + "ok\r",
                                                    Expected("localhost", "a", "203.0.113.7")}));
}

INSTANTIATE_TEST_SUITE_P(
    MajServerSafety, DefaultPortLeftOutOfHost,
    ::testing::Values(DefaultPortCase{"Port80WrittenOut", false, 80, "localhost:80", false},
                      DefaultPortCase{"Port80ImpliedByHttpPrefix", false, 80, "http://localhost",
                                      true},
                      DefaultPortCase{"Port443Implied", true, 443, "localhost", true},
                      DefaultPortCase{"Port443WrittenOut", true, 443, "localhost:443", true}),
    [](const ::testing::TestParamInfo<DefaultPortCase>& info) { return info.param.name; });

TEST(MajServerSafety, HashOrQuestionMarkInServerNameSendsNothing) {
    // The server names as a user would paste them, with a server listening where they point.
    const auto run = testsupport::RunInPrivateNetwork([] {
        ServerOptions o = testsupport::PlainServerOptions();
        o.port = 8080;
        ScriptedServer server(o, {OkAnswer("front page"), OkAnswer("front page")});
        std::vector<std::string> seen;
        for (const char* serverName : {"127.0.0.1:8080#x", "dyn.example?x", "127.0.0.1:8080?x",
                                       "http://127.0.0.1:8080/dyn#top", "localhost:8080#"}) {
            seen.push_back(std::string(serverName) + " -> " +
                           Call(serverName, "a", "b", "", "", Http()));
        }
        seen.push_back("connections: " + std::to_string(server.Connections()));
        return seen;
    });
    if (run.outcome == Outcome::Skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.outcome, Outcome::Ran) << run.reason;
    const std::string refused =
        " -> " + kPrefix + "Error: ServerName holds a \"#\" or a \"?\"; nothing was sent.";
    EXPECT_EQ(run.values, (std::vector<std::string>{
                              "127.0.0.1:8080#x" + refused,
                              "dyn.example?x" + refused,
                              "127.0.0.1:8080?x" + refused,
                              "http://127.0.0.1:8080/dyn#top" + refused,
                              "localhost:8080#" + refused,
                              "connections: 0",
                          }));
}

TEST(MajServerSafety, OtherPortNamedKeepsTls) {
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                          {OkAnswer("1")});
    EXPECT_EQ(Call(Server(server, "localhost"), "a", "", "", "", Https()), kPrefix + "1\r");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(
        server.Requests()[0].find("\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n"),
        std::string::npos);
}

}  // namespace
}  // namespace dyndesk::update
