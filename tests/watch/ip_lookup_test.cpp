// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// GetIp against a loopback TLS echo server made with the test CA.
#include "watch/ip_lookup.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <memory>

#include "tests/support/expected_request.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_pki.h"
#include "watch/is_ip.h"

namespace dyndesk::watch {
namespace {

using testsupport::Answer;
using testsupport::ExpectedGet;
using testsupport::HttpReply;
using testsupport::ScriptedServer;
using testsupport::ServerOptions;
using testsupport::TestPki;
using testsupport::TrustTestCa;

// Aims an endpoint at a loopback server's port. The host defaults to "localhost", the name the
// certificate checks in these tests are made against. One-second connect and exchange limits make
// failing cases end quickly.
EchoEndpoint Endpoint(const ScriptedServer& server, const char* host = "localhost") {
    EchoEndpoint e;
    e.host = host;
    e.port = server.port();
    e.limits.connect = std::chrono::milliseconds(1000);
    e.limits.exchange = std::chrono::milliseconds(1000);
    return e;
}

// Each test gets its own TrustTestCa member for its lifetime, plus the shared TestPki that
// supplies the server certificates and keys.
class GetIpTest : public ::testing::Test {
  protected:
    TrustTestCa trust_;
    const TestPki& pki_ = TestPki::Get();
};

TEST(EchoUrl, Form) {
    EchoEndpoint e;
    e.host = "echo.example";
    EXPECT_EQ(EchoUrl(e), "https://echo.example/utils/getip.php");
    e.port = 8443;
    EXPECT_EQ(EchoUrl(e), "https://echo.example:8443/utils/getip.php");
    e.host = "::1";
    EXPECT_EQ(EchoUrl(e), "https://[::1]:8443/utils/getip.php");
}

// Pins the defaults: the host from the DYNDESK_ECHO_HOST build macro and port 443, which EchoUrl
// leaves out. Limits are 10 s to connect, 20 s per exchange and 30 s per call, with 64 KiB for
// headers and 1 MiB for the body.
TEST(DefaultEchoEndpoint, IsTheBuildSetting) {
    const EchoEndpoint e = DefaultEchoEndpoint();
    EXPECT_EQ(e.host, DYNDESK_ECHO_HOST);
    EXPECT_EQ(e.port, 443);
    EXPECT_EQ(EchoUrl(e), std::string("https://") + DYNDESK_ECHO_HOST + "/utils/getip.php");
    EXPECT_EQ(e.limits.connect, std::chrono::milliseconds(10000));
    EXPECT_EQ(e.limits.exchange, std::chrono::milliseconds(20000));
    EXPECT_EQ(e.limits.call, std::chrono::milliseconds(30000));
    EXPECT_EQ(e.limits.maxHeaderBytes, 64u * 1024u);
    EXPECT_EQ(e.limits.maxBodyBytes, 1024u * 1024u);
}

// A single 200 reply: the body comes back unchanged as the address, and exactly one GET for
// "/utils/getip.php" was sent with host "localhost:<port>".
TEST_F(GetIpTest, ExactRequestAndBody) {
    ScriptedServer server(
        testsupport::TlsServerOptions(pki_.serverCert, pki_.serverKey),
        {Answer{HttpReply("HTTP/1.1 200 OK", "Content-Type: text/plain\r\n", "203.0.113.7")}});
    const std::string ip = GetIp(Endpoint(server));
    EXPECT_EQ(ip, "203.0.113.7");
    EXPECT_TRUE(IsIP(ip));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0],
              ExpectedGet("/utils/getip.php", "localhost:" + std::to_string(server.port())));
}

// One row: a label for the trace, the raw reply the server sends, the exact text GetIp must
// return, and whether IsIP accepts it.
struct LookupCase {
    const char* name;
    std::string answer;
    std::string result;
    bool isIp;
};

// What the lookup adds to the client's outcome: the body whole, and the "GetIp: " texts. How
// each reply is judged is the client's (reply_classifier_test.cpp, http_client_test.cpp).
TEST_F(GetIpTest, ResultTexts) {
    // The rows show that the body is kept byte for byte, including a trailing CR LF that IsIP
    // still accepts. A non-2xx reply, a 401 included, becomes "GetIp: Error Code: <status>Error
    // Message: <body>" with no separator between the parts.
    const LookupCase cases[] = {
        {"CR LF kept", HttpReply("HTTP/1.1 200 OK", "", "203.0.113.7\r\n"), "203.0.113.7\r\n",
         true},
        {"empty body", HttpReply("HTTP/1.1 200 OK", "", ""), "", false},
        {"404", HttpReply("HTTP/1.1 404 Not Found", "", "Not Found"),
         "GetIp: Error Code: 404Error Message: Not Found", false},
        {"401 not answered: the lookup has no challenge handler",
         HttpReply("HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Basic\r\n", "who?"),
         "GetIp: Error Code: 401Error Message: who?", false},
    };
    for (const LookupCase& c : cases) {
        // Adds the row's name to every failure reported in this loop body.
        SCOPED_TRACE(c.name);
        ScriptedServer server(testsupport::TlsServerOptions(pki_.serverCert, pki_.serverKey),
                              {Answer{c.answer}});
        const std::string result = GetIp(Endpoint(server));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(IsIP(result), c.isIp);
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST_F(GetIpTest, CertificateFailuresSendNothing) {
    // With either certificate pair the check fails before any request is written, so the server
    // records none. rfind at position 0 tests that the result starts with the certificate error
    // prefix.
    for (const auto& [cert, key] : {std::pair{pki_.untrustedCert, pki_.untrustedKey},
                                    std::pair{pki_.wrongNameCert, pki_.wrongNameKey}}) {
        ScriptedServer server(testsupport::TlsServerOptions(cert, key),
                              {Answer{HttpReply("HTTP/1.1 200 OK", "", "1.2.3.4")}});
        const std::string result = GetIp(Endpoint(server));
        EXPECT_EQ(result.rfind("GetIp: Error: Certificate check of localhost:", 0), 0u) << result;
        EXPECT_FALSE(IsIP(result));
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST_F(GetIpTest, IpLiteralHostChecked) {
    ScriptedServer server(testsupport::TlsServerOptions(pki_.serverCert, pki_.serverKey),
                          {Answer{HttpReply("HTTP/1.1 200 OK", "", "1.2.3.4")}});
    EXPECT_EQ(GetIp(Endpoint(server, "127.0.0.1")), "1.2.3.4");
}

// Two lookups on one server open two connections, and the cookie set by the first reply is not
// sent with the second request.
TEST_F(GetIpTest, NothingSurvivesACall) {
    ScriptedServer server(testsupport::TlsServerOptions(pki_.serverCert, pki_.serverKey),
                          {Answer{HttpReply("HTTP/1.1 200 OK", "Set-Cookie: a=1\r\n", "1.2.3.4")},
                           Answer{HttpReply("HTTP/1.1 200 OK", "", "1.2.3.5")}});
    EXPECT_EQ(GetIp(Endpoint(server)), "1.2.3.4");
    EXPECT_EQ(GetIp(Endpoint(server)), "1.2.3.5");
    EXPECT_EQ(server.Connections(), 2);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].find("Cookie"), std::string::npos);
}

// The server never answers. The 5000 ms exchange limit is above the 500 ms call limit, so the call
// limit ends the lookup first, and its value appears in the message.
TEST_F(GetIpTest, WholeLookupBounded) {
    Answer silent;
    silent.silent = true;
    ScriptedServer server(testsupport::TlsServerOptions(pki_.serverCert, pki_.serverKey), {silent});
    EchoEndpoint e = Endpoint(server);
    e.limits.exchange = std::chrono::milliseconds(5000);
    e.limits.call = std::chrono::milliseconds(500);
    EXPECT_EQ(GetIp(e), "GetIp: Error: Lookup time limit of 500 ms exceeded.");
}

TEST_F(GetIpTest, OverTlsOnlyCloseNotifyEndsABodyFramedByTheClose) {
    // A body framed by the close, its end cut by someone on the path: the TCP connection closes
    // without TLS close_notify, and what came is not taken as the address.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n203.0.113.7";
    for (const bool closeNotify : {false, true}) {
        SCOPED_TRACE(closeNotify ? "with close_notify" : "without close_notify");
        Answer answer{reply};
        // closeAfter makes the server close after the reply, so the body has no length and ends
        // with the close; withoutCloseNotify leaves out the TLS close_notify on the pass without
        // it.
        answer.closeAfter = true;
        answer.withoutCloseNotify = !closeNotify;
        ScriptedServer server(testsupport::TlsServerOptions(pki_.serverCert, pki_.serverKey),
                              {answer});
        EXPECT_EQ(GetIp(Endpoint(server)),
                  closeNotify ? "203.0.113.7"
                              : "GetIp: Error: Connection closed by the server before the end of "
                                "the reply.");
    }
}

TEST(GetIp, HostNotFound) {
    // A name that the resolver refuses without asking any server: no query leaves the machine.
    EchoEndpoint e;
    // The expected text is built from EAI_NONAME, so it follows the platform's value. The number
    // comes after "Socket Error # ", then CR LF and "Host not found."
    e.host = "no_such!host";
    const std::string result = GetIp(e);
    EXPECT_EQ(result,
              "GetIp: Error: Socket Error # " + std::to_string(EAI_NONAME) + "\r\nHost not found.");
    EXPECT_FALSE(IsIP(result));
}

TEST_F(GetIpTest, OverIpv4Only) {
    // An echo server on ::1 only: "localhost" is looked up over IPv4, so it is not reached.
    ServerOptions o = testsupport::TlsServerOptions(pki_.serverCert, pki_.serverKey);
    o.ipv6 = true;
    std::unique_ptr<ScriptedServer> server;
    // Building the server throws where no IPv6 loopback exists, and the test is then skipped
    // rather than failed.
    try {
        server = std::make_unique<ScriptedServer>(
            o, std::vector<Answer>{Answer{HttpReply("HTTP/1.1 200 OK", "", "::1")}});
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    const std::string result = GetIp(Endpoint(*server));
    // Only the prefix is checked, because the socket error number and text vary; the server must
    // have received no request.
    EXPECT_EQ(result.rfind("GetIp: Error: Socket Error # ", 0), 0u) << result;
    EXPECT_TRUE(server->Requests().empty());
}

}  // namespace
}  // namespace dyndesk::watch
