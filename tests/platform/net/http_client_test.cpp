// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The HTTP client against loopback servers: the exact request bytes, the reply framing and
// decoding, the challenge step, keep-alive, cookies, the limits, socket errors and verified TLS.
// How each status is judged is tested without a server in reply_classifier_test.cpp.
#include "platform/net/http_client.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/net/socket_error.h"
#include "platform/openssl/owned.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/expected_request.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/loopback_server.h"
#include "tests/support/private_network.h"
#include "tests/support/test_pki.h"

namespace dyndesk::net {
namespace {

using testsupport::Answer;
using testsupport::ExpectedGet;
using testsupport::HttpReply;
using testsupport::OkAnswer;
using testsupport::ScriptedServer;
using testsupport::ServerOptions;
using testsupport::TestPki;
using testsupport::TrustTestCa;
using Kind = GetResult::Kind;

std::string Base(const ScriptedServer& server, const char* scheme = "http",
                 const char* host = "127.0.0.1") {
    return std::string(scheme) + "://" + host + ":" + std::to_string(server.port());
}

// Sets one-second connect and exchange limits, so a test that goes wrong fails in about a second
// instead of waiting for the defaults.
Limits Short() {
    Limits l;
    l.connect = std::chrono::milliseconds(1000);
    l.exchange = std::chrono::milliseconds(1000);
    return l;
}

// One Get must send exactly one request, compared byte for byte with what ExpectedGet builds from
// the path, the Host value with its port, and the Basic value; the second scripted answer stays
// unused.
TEST(HttpClient, ExactRequestBytes) {
    ScriptedServer server(testsupport::PlainServerOptions(), {OkAnswer("one"), OkAnswer("two")});
    ClientOptions options;
    options.basic = Authentication{"user", "pass"};
    HttpClient client(options);
    const GetResult r = client.Get(Base(server) + "/nic/update?system=dyndns&hostname=a.example");
    ASSERT_EQ(r.kind, Kind::Ok) << r.text;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text, "one");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              ExpectedGet("/nic/update?system=dyndns&hostname=a.example",
                          "127.0.0.1:" + std::to_string(server.port()), "Basic dXNlcjpwYXNz"));
}

// Without options.basic, no Authorization line goes out, and a host name such as "localhost" is
// sent in Host as written, with the port.
TEST(HttpClient, NoAuthorizationWithoutCredentials) {
    ScriptedServer server(testsupport::PlainServerOptions(), {OkAnswer("x")});
    HttpClient client;
    ASSERT_EQ(client.Get(Base(server, "http", "localhost") + "/utils/getip.php").kind, Kind::Ok);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0],
              ExpectedGet("/utils/getip.php", "localhost:" + std::to_string(server.port())));
}

// Describes one reply scenario: the raw bytes the server writes, whether it closes after them, and
// the kind, status and text the GetResult must carry.
struct TableCase {
    const char* name;
    std::string answer;
    bool closeAfter;
    Kind kind;
    int status;
    std::string text;
};

// What the client makes of a reply read off the socket: the judgement (reply_classifier_test.cpp)
// and the decoded body (charset_test.cpp) carried into the result with the status, for a failure
// too. The framing itself is the reader's (reply_reader_test.cpp). No redirect is followed.
TEST(HttpClient, ReplyToResult) {
    // In the ISO-8859-1 case, each of the two body bytes is above 0x7F and becomes two bytes of
    // UTF-8, so two bytes in give four bytes out.
    const TableCase cases[] = {
        {"200", HttpReply("HTTP/1.1 200 OK", "", "good"), false, Kind::Ok, 200, "good"},
        {"302 not followed",
         HttpReply("HTTP/1.1 302 Found", "Location: http://127.0.0.1:1/elsewhere\r\n", "moved"),
         false, Kind::ProtocolFailure, 302, "moved"},
        {"body up to the close", "HTTP/1.1 200 OK\r\n\r\n203.0.113.7\r\n", true, Kind::Ok, 200,
         "203.0.113.7\r\n"},
        {"charset of the Content-Type",
         HttpReply("HTTP/1.1 200 OK", "Content-Type: text/plain; charset=UTF-8\r\n", "\xC3\xA9"),
         false, Kind::Ok, 200, "\xC3\xA9"},
        {"no charset: ISO-8859-1",
         HttpReply("HTTP/1.1 200 OK", "Content-Type: text/plain\r\n", "\xC3\xA9"), false, Kind::Ok,
         200, "\xC3\x83\xC2\xA9"},
        {"protocol failure body decoded",
         HttpReply("HTTP/1.1 404 NF", "Content-Type: text/plain; charset=utf-8\r\n", "\xC3\xA9"),
         false, Kind::ProtocolFailure, 404, "\xC3\xA9"},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a{c.answer};
        a.closeAfter = c.closeAfter;
        ScriptedServer server(testsupport::PlainServerOptions(), {a});
        // Builds the options in member order: no Basic credentials, no challenge handler, and the
        // short limits.
        HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
        const GetResult r = client.Get(Base(server) + "/p");
        EXPECT_EQ(r.kind, c.kind) << r.text;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(server.Requests().size(), 1u);  // nothing followed, nothing sent again
    }
}

// The chunk sizes are 0x10, 0x1a, 0xff and 0x100, that is 16, 26, 255 and 256 bytes, 553 in all.
// The body must be their concatenation, with the size lines, the chunk extension and every CRLF
// removed.
TEST(HttpClient, ChunkedReplyAsNginxSendsIt) {
    // A dynamic page as nginx writes it: lower-case hex sizes of two and three digits, then the
    // last chunk; one size in upper case and one with an extension, as other servers send them.
    const std::string a(0x10, 'a');
    const std::string b(0x1a, 'b');
    const std::string c(0xff, 'c');
    const std::string d(0x100, 'd');
    const std::string reply =
        "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Transfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n"
        "10\r\n" +
        a + "\r\n1a;name=value\r\n" + b + "\r\nFF\r\n" + c + "\r\n100\r\n" + d + "\r\n0\r\n\r\n";
    ScriptedServer server(testsupport::PlainServerOptions(), {Answer{reply}, OkAnswer("next")});
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    GetResult r = client.Get(Base(server) + "/nic/update");
    EXPECT_EQ(r.kind, Kind::Ok) << r.text;
    EXPECT_EQ(r.text, a + b + c + d);
    // This answer on the same connection is read correctly only if the reader consumed the closing
    // "0\r\n\r\n" and nothing beyond it; a single connection in all shows the socket was kept.
    r = client.Get(Base(server) + "/nic/update");
    EXPECT_EQ(r.text, "next") << "the chunked reply ended where it should";
    EXPECT_EQ(server.Connections(), 1);
}

// Two 401 replies and then a 200 on one client: the handler runs at the first challenge only, and
// from then on every request carries the credentials it set.
TEST(HttpClient, ChallengeHandlerCalledOnceAndItsCredentialsKept) {
    ScriptedServer server(
        testsupport::PlainServerOptions(),
        {Answer{HttpReply("HTTP/1.1 401 Unauthorized", "", "first")},
         Answer{HttpReply("HTTP/1.1 401 Unauthorized", "", "second")}, OkAnswer("third")});
    int calls = 0;
    ClientOptions options;
    options.basic = Authentication{"old", "pw"};
    // The handler receives the credentials used for the request, edits them in place, and sets
    // handled to have them kept.
    options.onAuthorization = [&calls](Authentication& a, bool& handled) {
        ++calls;
        EXPECT_EQ(a.username, "old");  // the record of the request
        a.username = "new";
        a.password = "pw2";
        handled = true;
    };
    HttpClient client(options);
    GetResult r = client.Get(Base(server) + "/1");
    // The handled 401 comes back as Ok with its status and body. The request is not repeated with
    // the new credentials: three Gets make three requests.
    EXPECT_EQ(r.kind, Kind::Ok);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.text, "first");
    r = client.Get(Base(server) + "/2");
    // The second 401 does not call the handler again, since calls stays at one, and it also comes
    // back as Ok.
    EXPECT_EQ(r.kind, Kind::Ok);
    EXPECT_EQ(r.text, "second");
    r = client.Get(Base(server) + "/3");
    EXPECT_EQ(r.text, "third");
    EXPECT_EQ(calls, 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);  // nothing sent again
    // The first request carries the original Basic value; the second and third carry one other
    // value, the one the handler set.
    EXPECT_NE(requests[0].find("Authorization: Basic b2xkOnB3\r\n"), std::string::npos);
    EXPECT_NE(requests[1].find("Authorization: Basic bmV3OnB3Mg==\r\n"), std::string::npos);
    EXPECT_NE(requests[2].find("Authorization: Basic bmV3OnB3Mg==\r\n"), std::string::npos);
}

// When the handler leaves handled false, the 401 becomes a ProtocolFailure that still carries the
// status and the body.
TEST(HttpClient, ChallengeNotHandledIsAProtocolFailure) {
    ScriptedServer server(testsupport::PlainServerOptions(),
                          {Answer{HttpReply("HTTP/1.1 401 Unauthorized", "", "no")}});
    ClientOptions options;
    options.onAuthorization = [](Authentication&, bool& handled) { handled = false; };
    HttpClient client(options);
    const GetResult r = client.Get(Base(server) + "/");
    EXPECT_EQ(r.kind, Kind::ProtocolFailure);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.text, "no");
}

// Three Gets to a server that sends no close signal must share a single connection.
TEST(HttpClient, KeepsOneConnection) {
    ScriptedServer server(testsupport::PlainServerOptions(),
                          {OkAnswer("a"), OkAnswer("b"), OkAnswer("c")});
    HttpClient client;
    for (const char* expected : {"a", "b", "c"}) {
        const GetResult r = client.Get(Base(server) + "/");
        EXPECT_EQ(r.text, expected);
    }
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.Requests().size(), 3u);
}

// In each case the server closes after its first answer. The client must open a second connection
// for the next Get and send that request once, not retry it.
TEST(HttpClient, NewConnectionAfterCloseSignals) {
    const struct {
        const char* name;
        Answer first;
    } cases[] = {
        {"Connection: close",
         Answer{HttpReply("HTTP/1.1 200 OK", "Connection: close\r\n", "a"), true}},
        {"Connection:  CLOSE ",
         Answer{HttpReply("HTTP/1.1 200 OK", "Connection:  CLOSE \r\n", "a"), true}},
        {"Proxy-Connection: close",
         Answer{HttpReply("HTTP/1.1 200 OK", "Proxy-Connection: Close\r\n", "a"), true}},
        {"body to the close", Answer{"HTTP/1.1 200 OK\r\n\r\na", true}},
        {"HTTP/1.0", Answer{HttpReply("HTTP/1.0 200 OK", "", "a"), true}},
        {"server closes while idle", Answer{HttpReply("HTTP/1.1 200 OK", "", "a"), true}},
        {"bytes after the reply", Answer{HttpReply("HTTP/1.1 200 OK", "", "a") + "junk", true}},
    };
    // The close signals are: a close token in any letter case with extra blanks; the proxy form of
    // the header; a body that runs to the close; an HTTP/1.0 status line; a close while idle with
    // no header at all; and stray bytes after a complete reply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(testsupport::PlainServerOptions(), {c.first, OkAnswer("b")});
        HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
        EXPECT_EQ(client.Get(Base(server) + "/").text, "a");
        if (std::string(c.name) == "server closes while idle") {
            // Give the close time to arrive: the client must see it and not reuse the socket.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const GetResult r = client.Get(Base(server) + "/");
        EXPECT_EQ(r.kind, Kind::Ok) << r.text;
        EXPECT_EQ(r.text, "b");
        // Two connections with two requests show that the second Get was not first tried and lost
        // on the old socket.
        EXPECT_EQ(server.Connections(), 2);
        EXPECT_EQ(server.Requests().size(), 2u);
    }
}

// The first reply sets two cookies, one under a lower-case header name. The second reply sets a
// Secure cookie, which plain HTTP must never send back.
TEST(HttpClient, CookiesStoredAndSentBack) {
    // A header's name counts in any letter case: servers behind proxies that speak HTTP/2 on the
    // other side write "set-cookie".
    ScriptedServer server(testsupport::PlainServerOptions(),
                          {OkAnswer("a", "Set-Cookie: sid=42; Path=/\r\nset-cookie: lang=fr\r\n"),
                           OkAnswer("b", "Set-Cookie: secure=1; Secure\r\n"), OkAnswer("c")});
    ClientOptions options;
    options.basic = Authentication{"u", "p"};
    HttpClient client(options);
    client.Get(Base(server) + "/nic/update?x=1");
    client.Get(Base(server) + "/nic/update?x=2");
    client.Get(Base(server) + "/other");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The first request goes out while the jar is still empty.
    EXPECT_EQ(requests[0].find("Cookie"), std::string::npos);
    // The cookie header comes after Authorization; "lang" has the default path "/nic".
    EXPECT_NE(requests[1].find("Authorization: Basic dTpw\r\nCookie: lang=fr; sid=42\r\n\r\n"),
              std::string::npos)
        << requests[1];
    // On "/other" only "sid" (path "/") applies; "lang" stays with "/nic".
    EXPECT_NE(requests[2].find("Authorization: Basic dTpw\r\nCookie: sid=42\r\n\r\n"),
              std::string::npos)
        << requests[2];
    EXPECT_EQ(requests[2].find("secure=1"), std::string::npos);  // plain HTTP
}

// The jar lives inside the HttpClient, so a second client reaching the same server sends no cookie
// from the first.
TEST(HttpClient, CookiesDoNotOutliveTheClient) {
    ScriptedServer server(testsupport::PlainServerOptions(),
                          {OkAnswer("a", "Set-Cookie: sid=42\r\n"), OkAnswer("b")});
    {
        HttpClient client;
        client.Get(Base(server) + "/");
    }
    HttpClient other;
    other.Get(Base(server) + "/");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].find("Cookie"), std::string::npos);
    EXPECT_EQ(server.Connections(), 2);  // releasing the client closed its connection
}

TEST(HttpClient, ResetInTheMiddleOfABody) {
    // The reply promises 100 bytes but sends only the 7 bytes of "partial" before a reset. The
    // result must be the socket message for ECONNRESET, not a short body.
    Answer a{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"};
    a.resetAfter = true;
    ScriptedServer server(testsupport::PlainServerOptions(), {a});
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    const GetResult r = client.Get(Base(server) + "/");
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    EXPECT_EQ(r.text, SocketErrorMessage(ECONNRESET));
}

TEST(HttpClient, ClosedBeforeTheEndOfTheBody) {
    // These are the same 7 of 100 bytes but followed by an orderly close, which must give its own
    // message for a reply cut short.
    ScriptedServer server(testsupport::PlainServerOptions(),
                          {Answer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true}});
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    const GetResult r = client.Get(Base(server) + "/");
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    EXPECT_EQ(r.text, "Connection closed by the server before the end of the reply.");
}

TEST(HttpClient, ClosedBeforeAReply) {
    // An empty answer list makes the server close without writing anything back.
    ScriptedServer server(testsupport::PlainServerOptions(),
                          std::vector<Answer>{});  // closes at the first request
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    const GetResult r = client.Get(Base(server) + "/");
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    EXPECT_EQ(r.text, "Connection closed by the server before a reply.");
}

// The server accepts and reads but never writes, so only the 400 ms exchange limit can end the
// Get.
TEST(HttpClient, ServerThatNeverAnswers) {
    Answer silent;
    silent.silent = true;
    ScriptedServer server(testsupport::PlainServerOptions(), {silent});
    Limits limits = Short();
    limits.exchange = std::chrono::milliseconds(400);
    HttpClient client(ClientOptions{std::nullopt, nullptr, limits});
    const auto start = std::chrono::steady_clock::now();
    const GetResult r = client.Get(Base(server) + "/");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    EXPECT_EQ(r.text, "Reply time limit of 400 ms exceeded.");
    // The lower bound leaves 50 ms of slack under the limit; the upper bound only catches a limit
    // that is not applied at all.
    EXPECT_GE(took, std::chrono::milliseconds(350));
    EXPECT_LT(took, std::chrono::milliseconds(4000));  // ten times the limit
}

// The exchange limit is 60000 ms and the call limit 4000 ms, so only the call limit can cut the
// silent server. Its message names the call by options.callName.
TEST(HttpClient, CallLimitCapsEveryStepAndEndsTheCall) {
    Answer silent;
    silent.silent = true;
    ScriptedServer server(testsupport::PlainServerOptions(), {silent, OkAnswer("late")});
    ClientOptions options;
    options.limits = Short();
    // The call limit is ten times what the connect and the request take on a busy machine, so
    // that the server has the request before the limit ends the call.
    options.limits.exchange = std::chrono::milliseconds(60000);
    options.limits.call = std::chrono::milliseconds(4000);
    options.callName = "Update";
    HttpClient client(options);
    GetResult r = client.Get(Base(server) + "/1");
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    EXPECT_EQ(r.text, "Update time limit of 4000 ms exceeded.");
    // Once the call limit has run out, nothing more is sent, not even on a new connection.
    r = client.Get(Base(server) + "/2");
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    EXPECT_EQ(r.text, "Update time limit of 4000 ms exceeded.");
    // One request and one connection in total mean the second Get failed at once, before any
    // connect.
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Connections(), 1);
}

TEST(HttpClient, SlowDripIsBoundedByTheReplyLimit) {
    // A body that never ends: the exchange limit cuts it, not the body size.
    Answer a{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc"};
    ScriptedServer server(testsupport::PlainServerOptions(), {a});
    Limits limits = Short();
    limits.exchange = std::chrono::milliseconds(300);
    HttpClient client(ClientOptions{std::nullopt, nullptr, limits});
    const GetResult r = client.Get(Base(server) + "/");
    EXPECT_EQ(r.text, "Reply time limit of 300 ms exceeded.");
}

// Each limit message names the configured value, in bytes.
TEST(HttpClient, SizeLimits) {
    {
        // A 2000-byte body is checked against a 1000-byte body limit.
        ScriptedServer server(testsupport::PlainServerOptions(),
                              {OkAnswer(std::string(2000, 'x'))});
        Limits limits = Short();
        limits.maxBodyBytes = 1000;
        HttpClient client(ClientOptions{std::nullopt, nullptr, limits});
        EXPECT_EQ(client.Get(Base(server) + "/").text, "Reply body limit of 1000 bytes exceeded.");
    }
    {
        // One header line of over 3000 bytes exceeds the 1024-byte header limit.
        ScriptedServer server(testsupport::PlainServerOptions(),
                              {OkAnswer("x", "X-Big: " + std::string(3000, 'h') + "\r\n")});
        Limits limits = Short();
        limits.maxHeaderBytes = 1024;
        HttpClient client(ClientOptions{std::nullopt, nullptr, limits});
        EXPECT_EQ(client.Get(Base(server) + "/").text,
                  "Reply header limit of 1024 bytes exceeded.");
    }
    {
        // The defaults: 1 MiB of body is fine, one byte more is not.
        ScriptedServer server(
            testsupport::PlainServerOptions(),
            {OkAnswer(std::string(1024 * 1024, 'x')), OkAnswer(std::string(1024 * 1024 + 1, 'x'))});
        HttpClient client;
        GetResult r = client.Get(Base(server) + "/");
        EXPECT_EQ(r.kind, Kind::Ok);
        EXPECT_EQ(r.text.size(), 1024u * 1024u);
        r = client.Get(Base(server) + "/");
        // 1048576 is 1024 × 1024, the default body limit, which the first reply meets exactly
        // without failing.
        EXPECT_EQ(r.text, "Reply body limit of 1048576 bytes exceeded.");
    }
}

TEST(HttpClient, ConnectionRefused) {
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    // ClosedLoopbackPort gives a port where nothing listens, so the connect is refused. The text
    // is "Socket Error # ", the errno number, CRLF and a sentence.
    const GetResult r =
        client.Get("http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/");
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    EXPECT_EQ(r.text, "Socket Error # " + std::to_string(ECONNREFUSED) + "\r\nConnection refused.");
}

TEST(HttpClient, HostNotFound) {
    // A name that the resolver refuses without asking any server, so that no query leaves the
    // machine; it gives the resolver's "no such name" code.
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    const GetResult r = client.Get("http://no_such!host/");
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    // Here the number is the resolver's EAI_NONAME code, not an errno value, in the same layout.
    EXPECT_EQ(r.text, "Socket Error # " + std::to_string(EAI_NONAME) + "\r\nHost not found.");
}

TEST(HttpClient, ConnectTimeLimit) {
    // A listening socket whose backlog is full and never accepted: further SYNs go unanswered.
    testsupport::LoopbackListener listener;
    listener.Listen(0);
    std::vector<platform::UniqueFd> fillers;
    bool full = false;
    // Up to 16 non-blocking connects are tried. A connect still pending after 200 ms of polling
    // for writability means the listen(0) socket no longer completes handshakes.
    for (int i = 0; i < 16 && !full; ++i) {
        fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const int fd = fillers.back().get();
        ASSERT_GE(fd, 0);
        if (::connect(fd, listener.address(), listener.addressLength()) != 0 &&
            errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            full = ::poll(&p, 1, 200) == 0;
        }
    }
    // Where every connect completes regardless of the backlog, no hanging connect can be made, and
    // the test is skipped.
    if (!full) GTEST_SKIP() << "this system answers every SYN; no unanswered connect to test";
    Limits limits = Short();
    limits.connect = std::chrono::milliseconds(300);
    HttpClient client(ClientOptions{std::nullopt, nullptr, limits});
    // The client's connect joins the unanswered queue, so only the 300 ms connect limit can end
    // it.
    const GetResult r = client.Get("http://127.0.0.1:" + std::to_string(listener.port()) + "/");
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    EXPECT_EQ(r.text, "Connect time limit of 300 ms exceeded.");
}

TEST(HttpClient, ALookupThatNeverEndsStopsAtTheConnectLimitAndHoldsUpNoOther) {
    // A name server that never answers: the lookup of a name outside /etc/hosts hangs for 30 s.
    // Each call stops at its connect limit, and the call after a stuck one, by a name the hosts
    // file holds, is answered at once, while the stuck lookups are still waiting.
    const auto run = testsupport::RunInPrivateNetwork([] {
        testsupport::UnansweredNameServer names;
        ScriptedServer server(testsupport::PlainServerOptions(),
                              {OkAnswer("first"), OkAnswer("second")});
        Limits limits = Short();
        limits.connect = std::chrono::milliseconds(300);
        const std::string port = std::to_string(server.port());
        std::vector<std::string> seen;
        for (const char* host :
             {"never.example", "localhost", "never.example", "never.example", "localhost"}) {
            // Each host gets a new client, so no connection or other state carries from one call
            // to the next.
            HttpClient client(ClientOptions{std::nullopt, nullptr, limits});
            seen.push_back(client.Get("http://" + std::string(host) + ":" + port + "/").text);
        }
        // "asked" shows the lookups did reach the silent name server, so the limits hit were spent
        // in the lookup.
        seen.push_back(names.TakeQueries() > 0 ? "asked" : "never asked");
        return seen;
    });
    if (run.outcome == testsupport::PrivateNetworkRun::Outcome::Skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.outcome, testsupport::PrivateNetworkRun::Outcome::Ran) << run.reason;
    const std::string limit = "Connect time limit of 300 ms exceeded.";
    // The order shows that a stuck lookup neither delays the next "localhost" call nor uses up a
    // scripted answer.
    EXPECT_EQ(run.values,
              (std::vector<std::string>{limit, "first", limit, limit, "second", "asked"}));
}

TEST(HttpClient, RefusesBadUrlsWithoutConnecting) {
    ScriptedServer server(testsupport::PlainServerOptions(), {OkAnswer("x")});
    HttpClient client;
    // Each URL must fail before any connect: a blank in the path, a CR/LF that would inject a
    // header line, an ftp scheme, and an empty host.
    for (const std::string& url : {Base(server) + "/a b", Base(server) + "/\r\nX-Injected: 1",
                                   std::string("ftp://127.0.0.1/"), std::string("http:///x")}) {
        const GetResult r = client.Get(url);
        EXPECT_EQ(r.kind, Kind::OtherFailure) << url;
        EXPECT_FALSE(r.text.empty());
    }
    EXPECT_EQ(server.Connections(), 0);
}

TEST(HttpClient, Ipv6OnlyForBracketedLiterals) {
    ServerOptions o = testsupport::PlainServerOptions();
    o.ipv6 = true;
    std::unique_ptr<ScriptedServer> server;
    try {
        // The constructor throws when it cannot serve on the IPv6 loopback, and the test is then
        // skipped. A passing run shows the Host header keeping the brackets around the address.
        server = std::make_unique<ScriptedServer>(o, std::vector<Answer>{OkAnswer("six")});
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    const GetResult r = client.Get("http://[::1]:" + std::to_string(server->port()) + "/");
    EXPECT_EQ(r.kind, Kind::Ok) << r.text;
    EXPECT_EQ(r.text, "six");
    ASSERT_EQ(server->Requests().size(), 1u);
    EXPECT_NE(server->Requests()[0].find("Host: [::1]:" + std::to_string(server->port()) + "\r\n"),
              std::string::npos);
}

// ---- TLS -----------------------------------------------------------------------------------

TEST(HttpClientTls, VerifiedExchange) {
    // While this object is alive, the clients trust the test CA.
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    ScriptedServer server(
        testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
        {OkAnswer("203.0.113.7", "Set-Cookie: s=1; Secure\r\n"), OkAnswer("again")});
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    GetResult r = client.Get(Base(server, "https", "localhost") + "/utils/getip.php");
    ASSERT_EQ(r.kind, Kind::Ok) << r.text;
    EXPECT_EQ(r.text, "203.0.113.7");
    r = client.Get(Base(server, "https", "localhost") + "/utils/getip.php");
    EXPECT_EQ(r.text, "again");
    // Both Gets go over one TLS connection, and the Secure cookie set by the first reply is sent
    // back on the second.
    EXPECT_EQ(server.Connections(), 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              ExpectedGet("/utils/getip.php", "localhost:" + std::to_string(server.port())));
    EXPECT_NE(requests[1].find("Cookie: s=1\r\n"), std::string::npos);  // secure over TLS
}

TEST(HttpClientTls, IpLiteralsAreCheckedToo) {
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    {
        ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                              {OkAnswer("ip")});
        HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
        const GetResult r = client.Get(Base(server, "https", "127.0.0.1") + "/");
        EXPECT_EQ(r.kind, Kind::Ok) << r.text;
    }
    {
        // The wrong-name certificate has no address at all.
        ScriptedServer server(testsupport::TlsServerOptions(pki.wrongNameCert, pki.wrongNameKey),
                              {OkAnswer("ip")});
        HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
        const GetResult r = client.Get(Base(server, "https", "127.0.0.1") + "/");
        // With the address absent from the certificate, the handshake fails before any request,
        // and the message names the host, the port and the mismatch.
        EXPECT_EQ(r.kind, Kind::OtherFailure);
        EXPECT_EQ(r.text, "Certificate check of 127.0.0.1:" + std::to_string(server.port()) +
                              " failed: IP address mismatch.");
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST(HttpClientTls, AnAddressWrittenAsInetAtonReadsItIsNotConnected) {
    // 0177.0.0.1 is 127.0.0.1 to the resolver, but the certificate check would look for
    // 177.0.0.1 (or the DNS name "127.1"): such a host is refused before any connection.
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                          {OkAnswer("ip"), OkAnswer("ip")});
    // The forms are a leading-zero octal part, a two-part short form and a single decimal number.
    // Each must be refused with a message that starts with the quoted host.
    for (const char* host : {"0177.0.0.1", "127.1", "2130706433"}) {
        HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
        const GetResult r = client.Get(Base(server, "https", host) + "/");
        EXPECT_EQ(r.kind, Kind::OtherFailure) << host;
        // rfind(prefix, 0) == 0 holds only when the text starts with the prefix.
        EXPECT_EQ(r.text.rfind("The URL's host \"" + std::string(host) + "\"", 0), 0u) << r.text;
    }
    EXPECT_EQ(server.Connections(), 0);
}

// Each bad certificate still lets the TCP connection open, so one connection is counted. The check
// then fails in the handshake, no request bytes reach the server, and the message carries the
// verifier's reason.
TEST(HttpClientTls, FailedChecksSendNothing) {
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    const struct {
        const char* name;
        std::string cert, key;
        std::string reason;
    } cases[] = {
        {"untrusted CA", pki.untrustedCert, pki.untrustedKey,
         "unable to get local issuer certificate"},
        {"wrong name", pki.wrongNameCert, pki.wrongNameKey, "hostname mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(testsupport::TlsServerOptions(c.cert, c.key), {OkAnswer("secret")});
        HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
        const GetResult r = client.Get(Base(server, "https", "localhost") + "/");
        EXPECT_EQ(r.kind, Kind::OtherFailure);
        EXPECT_EQ(r.text, "Certificate check of localhost:" + std::to_string(server.port()) +
                              " failed: " + c.reason + ".");
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST(HttpClientTls, NotTrustedWithoutTheTestCa) {
    // Without SSL_CERT_FILE pointing at the test CA the system roots apply, which do not know it.
    const TestPki& pki = TestPki::Get();
    ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                          {OkAnswer("secret")});
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    const GetResult r = client.Get(Base(server, "https", "localhost") + "/");
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    // Only the prefix is checked here; the reason that follows it is not.
    EXPECT_EQ(r.text.rfind("Certificate check of localhost:", 0), 0u) << r.text;
    EXPECT_TRUE(server.Requests().empty());
}

// Accepts one TLS connection and tells the server name that the client sent (SNI).
std::string ServerNameSent(const std::string& host) {
    const TestPki& pki = TestPki::Get();
    // A one-off TLS server context with the test chain and key, outside ScriptedServer, so the
    // server name it received can be read after the handshake.
    const dyndesk::openssl::SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate_chain_file(ctx.get(), pki.serverCert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx.get(), pki.serverKey.c_str(), SSL_FILETYPE_PEM);
    testsupport::LoopbackListener listener;
    listener.Listen(4);
    // This stays "(none)" if no connection arrives within 5 s, the handshake fails, or the client
    // sends no server name.
    std::string sent = "(none)";
    std::thread serve([&] {
        pollfd p{listener.fd(), POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return;
        const platform::UniqueFd fd(::accept(listener.fd(), nullptr, nullptr));
        if (fd.get() < 0) return;
        const dyndesk::openssl::SslPtr ssl(SSL_new(ctx.get()));
        SSL_set_fd(ssl.get(), fd.get());
        if (SSL_accept(ssl.get()) == 1) {
            if (const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name)) {
                sent = name;
            }
            const char reply[] =
                "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            char buffer[4096];
            // Reads one buffer of the request, then answers with Connection: close and an empty
            // body so the client's Get ends as Ok; sizeof reply - 1 leaves out the terminating
            // NUL.
            SSL_read(ssl.get(), buffer, sizeof buffer);
            SSL_write(ssl.get(), reply, sizeof reply - 1);
            SSL_shutdown(ssl.get());
        }
    });
    {
        TrustTestCa trust;
        HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
        const GetResult r =
            client.Get("https://" + host + ":" + std::to_string(listener.port()) + "/");
        EXPECT_EQ(r.kind, Kind::Ok) << r.text;
    }
    // Joins before returning so the thread's write to sent has finished; sent and listener are
    // captured by reference and must outlive the thread.
    serve.join();
    return sent;
}

TEST(HttpClientTls, ServerNameIndication) {
    EXPECT_EQ(ServerNameSent("localhost"), "localhost");
    EXPECT_EQ(ServerNameSent("127.0.0.1"), "(none)");  // never for an address
}

TEST(HttpClientTls, PlainServerOnTheTlsPort) {
    // A raw server that answers any connection at once with plain HTTP and closes.
    testsupport::LoopbackListener listener;
    listener.Listen(4);
    // The thread sends a plain-text 400 without waiting for the ClientHello, shuts its writing
    // side, and then reads until the client closes, so the connection lasts until the client gives
    // up.
    std::thread serve([&listener] {
        pollfd p{listener.fd(), POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return;
        const platform::UniqueFd fd(::accept(listener.fd(), nullptr, nullptr));
        if (fd.get() < 0) return;
        const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        [[maybe_unused]] ssize_t n = ::send(fd.get(), reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::shutdown(fd.get(), SHUT_WR);
        char buffer[4096];
        while (::recv(fd.get(), buffer, sizeof buffer, 0) > 0) {
        }
    });
    TrustTestCa trust;
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    const GetResult r = client.Get("https://localhost:" + std::to_string(listener.port()) + "/");
    serve.join();
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    // The client must report a TLS handshake failure and never take the plain reply as an HTTP
    // answer.
    EXPECT_EQ(r.text.rfind("TLS handshake with localhost:", 0), 0u) << r.text;
}

TEST(HttpClientTls, SilentServerDuringHandshakeIsBoundedByTheConnectLimit) {
    // A plain server that never answers the ClientHello.
    Answer silent;
    silent.silent = true;
    ScriptedServer server(testsupport::PlainServerOptions(), {silent});
    TrustTestCa trust;
    Limits limits = Short();
    limits.connect = std::chrono::milliseconds(300);
    HttpClient client(ClientOptions{std::nullopt, nullptr, limits});
    const GetResult r = client.Get(Base(server, "https", "localhost") + "/");
    // The handshake is timed by the 300 ms connect limit, not the 1000 ms exchange limit, as the
    // message shows.
    EXPECT_EQ(r.text, "Connect time limit of 300 ms exceeded.");
}

}  // namespace
}  // namespace dyndesk::net
