// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// Self-test of the loopback servers and the test certificates.
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/loopback_listener.h"
#include "tests/support/private_network.h"
#include "tests/support/server_process.h"
#include "tests/support/test_pki.h"

namespace dyndesk::testsupport {
namespace {

using namespace std::chrono_literals;

// A failed connect is only recorded with EXPECT_EQ, so the test goes on and the descriptor is
// returned either way. The receive timeout set below bounds every later recv on this socket,
// including those in ReadN and NextRecv, so a peer that never writes ends a read with an error
// instead of hanging the test.
int Connect(std::uint16_t port, bool ipv6 = false) {
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};  // a test never waits longer than this for one read
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int rc;
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(port);
        rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    EXPECT_EQ(rc, 0) << std::strerror(errno);
    return fd;
}

// MSG_NOSIGNAL turns a write to a peer that has already closed into an error return instead of a
// SIGPIPE that would end the whole test binary. A short send also fails the assertion, and
// ASSERT_EQ here returns only from SendAll, not from the calling test.
void SendAll(int fd, const std::string& s) {
    ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
}

// Reads exactly n bytes (or up to the end of the stream).
std::string ReadN(int fd, std::size_t n) {
    std::string out;
    char buf[4096];
    // Each recv asks only for what is still missing, so bytes after the n-th stay in the socket
    // for the next read. The loop stops early on end of stream, an error or the receive timeout,
    // returning what it had, so a short result in an EXPECT shows how far the reply got.
    while (out.size() < n) {
        ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

// What the next recv says: its byte count, 0 for the end of the stream, -errno for an error.
long NextRecv(int fd) {
    // A single one-byte read. It returns 1 when data came, 0 at the end of the stream, or
    // -ECONNRESET after a reset. With the 10 s receive timeout, a silent peer gives -EAGAIN
    // instead of blocking.
    char c;
    ssize_t r = recv(fd, &c, 1, 0);
    return r < 0 ? -errno : r;
}

// A whole request head ending in the empty line, which is where the server takes a request as
// read.
const std::string kGet = "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: t\r\n\r\n";
// Content-Length 5 matches "hello", so kOk.size() bytes are exactly one whole reply.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
// Positional aggregate: bytes is kOk and closeAfter is true.
const Answer kOkThenClose{kOk, true};

TEST(ScriptedServer, RecordsRequestBytesAndAnswersFromTheScript) {
    ScriptedServer server({}, {Answer{kOk}, Answer{"HTTP/1.1 204 No Content\r\n\r\n"}});
    ASSERT_NE(server.port(), 0);
    int fd = Connect(server.port());
    SendAll(fd, kGet);
    EXPECT_EQ(ReadN(fd, kOk.size()), kOk);
    // Two pipelined requests in one write: each gets its answer, then the script is used up.
    const std::string second = "GET /b HTTP/1.1\r\nHost: x\r\n\r\n";
    // Both heads go in one write, so the server must split them at each empty line and record them
    // as separate requests.
    SendAll(fd, second + kGet);
    // 27 is the length of the 204 reply: 23 characters of status line plus two CR LF pairs.
    EXPECT_EQ(ReadN(fd, 27), "HTTP/1.1 204 No Content\r\n\r\n");
    EXPECT_EQ(NextRecv(fd), 0);  // script used up: closed at the third request
    close(fd);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], kGet);
    EXPECT_EQ(requests[1], second);
    EXPECT_EQ(requests[2], kGet);
    // All three requests came on one connection, so there was only one accept.
    EXPECT_EQ(server.Connections(), 1);
}

TEST(ScriptedServer, CloseResetAndFunctionAnswers) {
    ScriptedServer server({}, [](const std::string& request) {
        Answer a;
        // The reply echoes the request's first word, and that word also picks closeAfter or
        // resetAfter. For example, "close /x" gives "HTTP/1.1 200 OK\r\n\r\nclose" followed by a
        // close.
        a.bytes = "HTTP/1.1 200 OK\r\n\r\n" + request.substr(0, request.find(' '));
        a.closeAfter = request.find("close") != std::string::npos;
        a.resetAfter = request.find("reset") != std::string::npos;
        return a;
    });
    int fd = Connect(server.port());
    SendAll(fd, "close /x HTTP/1.1\r\n\r\n");
    // Asking for 1000 bytes relies on the close: ReadN stops at the end of the stream holding just
    // the 24 reply bytes.
    EXPECT_EQ(ReadN(fd, 1000), "HTTP/1.1 200 OK\r\n\r\nclose");
    close(fd);
    fd = Connect(server.port());
    SendAll(fd, "reset /x HTTP/1.1\r\n\r\n");
    // The pause lets the server write and then abort. After an RST the kernel may discard data the
    // client has not read yet, so the reply may arrive or be lost, and the next check accepts
    // both.
    usleep(100000);
    std::string got = ReadN(fd, 24);
    EXPECT_TRUE(got.empty() || got == "HTTP/1.1 200 OK\r\n\r\nreset") << got;
    EXPECT_EQ(NextRecv(fd), -ECONNRESET);
    close(fd);
    EXPECT_EQ(server.Connections(), 2);
}

TEST(ScriptedServer, NewConnectionWhileAnotherIsIdleOpen) {
    // Two answers, one for each connection: the server must accept the second connection while the
    // first one stays open and idle.
    ScriptedServer server({}, {Answer{kOk}, Answer{kOk}});
    int first = Connect(server.port());
    SendAll(first, kGet);
    EXPECT_EQ(ReadN(first, kOk.size()), kOk);
    int second = Connect(server.port());  // the first stays open and idle
    SendAll(second, kGet);
    EXPECT_EQ(ReadN(second, kOk.size()), kOk);
    close(second);
    close(first);
    EXPECT_EQ(server.Connections(), 2);
}

TEST(ScriptedServer, Ipv6Loopback) {
    ServerOptions options;
    options.ipv6 = true;
    std::unique_ptr<ScriptedServer> server;
    // Binding ::1 throws where the host has no IPv6 loopback, and that counts as a skip.
    // GTEST_SKIP returns from the test body, so the null server is never used.
    try {
        server = std::make_unique<ScriptedServer>(options, std::vector<Answer>{Answer{kOk}});
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no ::1 here: " << e.what();
    }
    int fd = Connect(server->port(), true);
    SendAll(fd, kGet);
    EXPECT_EQ(ReadN(fd, kOk.size()), kOk);
    close(fd);
}

TEST(ScriptedServer, SilentServerStopsByItself) {
    ServerOptions options;
    options.lifetime = 300ms;
    auto start = std::chrono::steady_clock::now();
    {
        // Positional aggregate: empty bytes, no close, no reset, and silent set to true.
        ScriptedServer server(options, {Answer{"", false, false, true}});
        int fd = Connect(server.port());
        SendAll(fd, kGet);
        // recv blocks until the server's 300 ms lifetime closes the connection, well inside the 10
        // s receive timeout. A 0 rather than -EAGAIN shows that the lifetime ended it, not the
        // timeout.
        EXPECT_EQ(NextRecv(fd), 0);  // nothing, then the close when the lifetime is over
        close(fd);
        EXPECT_EQ(server.Requests().size(), 1u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(ScriptedServer, DestructionStopsAServerHoldingAConnection) {
    const auto start = std::chrono::steady_clock::now();
    auto held = start;
    int fd;
    {
        ScriptedServer server({}, {Answer{"", false, false, true}});
        fd = Connect(server.port());
        SendAll(fd, kGet);
        // Held once the request is read: a connection still in the listen queue would be reset.
        while (server.Requests().empty() && std::chrono::steady_clock::now() - start < 10s)
            usleep(1000);
        held = std::chrono::steady_clock::now();
    }
    // After the destructor, the held connection reads as an orderly end of stream.
    EXPECT_EQ(NextRecv(fd), 0);
    close(fd);
    // Well before the server's own lifetime of 20 s would end it.
    EXPECT_LT(std::chrono::steady_clock::now() - held, 10s);
}

// A tiny TLS client over OpenSSL's default verify paths.
struct TlsResult {
    // True only when SSL_connect returned 1.
    bool handshake = false;
    // Set from SSL_get_verify_result even after a failed handshake, so a test can see why
    // verification refused.
    long verify = -1;
    // Everything SSL_read returned until it reported the end (close or error).
    std::string reply;
};

TlsResult TlsGet(std::uint16_t port, const std::string& host, const std::string& request,
                 bool verify = true) {
    TlsResult result;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // The default verify paths take SSL_CERT_FILE and SSL_CERT_DIR from the environment, which
    // TrustTestCa sets. The test CA is therefore trusted only inside a TrustTestCa scope.
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    SSL* ssl = SSL_new(ctx);
    int fd = Connect(port);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, host.c_str());
    // SNI carries the name, and set1_host makes verification check it against the certificate.
    // With SSL_VERIFY_PEER, a mismatch fails the handshake with X509_V_ERR_HOSTNAME_MISMATCH.
    SSL_set1_host(ssl, host.c_str());
    if (SSL_connect(ssl) == 1) {
        result.handshake = true;
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        char buf[4096];
        int n;
        while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) result.reply.append(buf, n);
    }
    result.verify = SSL_get_verify_result(ssl);
    // Empties this thread's OpenSSL error queue so that a failed handshake leaves nothing behind
    // for the next TlsGet.
    ERR_clear_error();
    SSL_free(ssl);
    // The descriptor handed to SSL_set_fd is closed separately, after SSL_free.
    close(fd);
    SSL_CTX_free(ctx);
    return result;
}

// Unlike TlsServerOptions, this keeps the default 20 s lifetime.
ServerOptions Tls(const std::string& cert, const std::string& key) {
    ServerOptions options;
    options.tls = true;
    options.certFile = cert;
    options.keyFile = key;
    return options;
}

TEST(TestPki, FilesExistInOneFolder) {
    const TestPki& pki = TestPki::Get();
    // Get returns the same instance on every call.
    EXPECT_EQ(&pki, &TestPki::Get());
    for (const auto& f :
         {pki.caFile, pki.serverCert, pki.serverKey, pki.wrongNameCert, pki.wrongNameKey,
          pki.untrustedCert, pki.untrustedKey, pki.untrustedCaFile})
        EXPECT_TRUE(std::filesystem::is_regular_file(f)) << f;
    EXPECT_TRUE(std::filesystem::is_empty(pki.emptyCertDir));
}

TEST(TlsServer, AnswersOverVerifiedTlsWhenTheTestCaIsTrusted) {
    const TestPki& pki = TestPki::Get();
    TrustTestCa trust;
    EXPECT_EQ(std::string(std::getenv("SSL_CERT_FILE")), pki.caFile);
    ScriptedServer server(Tls(pki.serverCert, pki.serverKey),
                          {Answer{"HTTP/1.1 200 OK\r\n\r\n1.2.3.4", true}});
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        TlsResult r = TlsGet(server.port(), host, kGet);
        if (std::string(host) == "localhost") {
            EXPECT_TRUE(r.handshake);
            EXPECT_EQ(r.verify, X509_V_OK);
            EXPECT_EQ(r.reply, "HTTP/1.1 200 OK\r\n\r\n1.2.3.4");
        } else {
            EXPECT_TRUE(r.handshake);  // IP SAN; script used up: closed at the request
            EXPECT_EQ(r.verify, X509_V_OK);
            EXPECT_EQ(r.reply, "");
        }
    }
    // The second connection's request is recorded too, because it is read before the server finds
    // the script empty.
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[0], kGet);
}

TEST(TlsServer, FailedHandshakesDoNotHurtTheServer) {
    const TestPki& pki = TestPki::Get();
    TrustTestCa trust;
    {
        // The client that verifies aborts in the handshake and sends no request. The unverified
        // client gets the single answer, so there are two connections and one request.
        ScriptedServer server(Tls(pki.untrustedCert, pki.untrustedKey), {kOkThenClose});
        TlsResult bad = TlsGet(server.port(), "localhost", kGet);
        EXPECT_FALSE(bad.handshake);
        EXPECT_EQ(bad.verify, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
        TlsResult unverified = TlsGet(server.port(), "localhost", kGet, false);
        EXPECT_TRUE(unverified.handshake);
        EXPECT_EQ(unverified.reply.substr(0, 15), "HTTP/1.1 200 OK");
        EXPECT_EQ(server.Connections(), 2);
        EXPECT_EQ(server.Requests().size(), 1u);
    }
    {
        ScriptedServer server(Tls(pki.wrongNameCert, pki.wrongNameKey), {kOkThenClose});
        TlsResult bad = TlsGet(server.port(), "localhost", kGet);
        EXPECT_FALSE(bad.handshake);
        EXPECT_EQ(bad.verify, X509_V_ERR_HOSTNAME_MISMATCH);
        // A plain-text client at a TLS server: the handshake fails, the server goes on.
        int fd = Connect(server.port());
        SendAll(fd, kGet);
        // Plain text is not a ClientHello. The server may send an alert (1), close (0) or reset
        // (negative), so only "at most one byte" is checked.
        EXPECT_LE(NextRecv(fd), 1);
        close(fd);
        // The wrong-name certificate is valid for "wrong.invalid", so this handshake passes and
        // shows the server still serves after both failed connections.
        TlsResult good = TlsGet(server.port(), "wrong.invalid", kGet);
        EXPECT_TRUE(good.handshake);
        EXPECT_EQ(good.verify, X509_V_OK);
        EXPECT_EQ(server.Connections(), 3);
    }
}

TEST(TrustTestCa, RestoresTheEnvironment) {
    // A known starting state: one variable set and one unset, so both kinds of restore are
    // checked, putting a value back and removing an added variable.
    setenv("SSL_CERT_FILE", "/before", 1);
    unsetenv("SSL_CERT_DIR");
    {
        TrustTestCa trust;
        EXPECT_NE(std::string(std::getenv("SSL_CERT_FILE")), "/before");
        EXPECT_NE(std::getenv("SSL_CERT_DIR"), nullptr);
    }
    EXPECT_EQ(std::string(std::getenv("SSL_CERT_FILE")), "/before");
    EXPECT_EQ(std::getenv("SSL_CERT_DIR"), nullptr);
    // Leaves no "/before" behind for later tests.
    unsetenv("SSL_CERT_FILE");
}

TEST(ServerProcess, ServesFromAChildProcessAndCountsConnections) {
    ServerEntry entry;
    entry.respond = [](const std::string&) { return Answer{kOk}; };
    // Two entries make two servers. Only the second is used, so the counts per entry are 0 and 2.
    ServerProcess process({entry, entry});
    for (int i = 0; i < 2; ++i) {
        int fd = Connect(process.port(1));
        SendAll(fd, kGet);
        EXPECT_EQ(ReadN(fd, kOk.size()), kOk);
        close(fd);
    }
    EXPECT_EQ(process.Connections(0), 0);
    EXPECT_EQ(process.Connections(1), 2);
}

TEST(LoopbackListener, ClosesItsSocketWhenItGoes) {
    int fd = -1;
    {
        LoopbackListener listener;
        listener.Listen(1);
        fd = listener.fd();
        ASSERT_NE(listener.port(), 0);
        const int client = Connect(listener.port());
        EXPECT_GE(client, 0);
        close(client);
    }
    // After the listener is destroyed, its descriptor number no longer names an open file, so
    // fcntl fails with EBADF.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
    EXPECT_EQ(errno, EBADF);
}

TEST(RunInPrivateNetwork, HasALoopbackOfItsOwn) {
    // A server of the machine's own network is not reachable from the private one, and a low
    // port can be had there.
    ScriptedServer outside(PlainServerOptions(), {Answer{kOk}});
    const std::uint16_t outsidePort = outside.port();
    // The lambda runs in a child inside a new network namespace and reports back only through its
    // returned strings. There, outsidePort reaches the namespace's own loopback, where nothing
    // listens.
    const PrivateNetworkRun run = RunInPrivateNetwork([outsidePort] {
        // Constructing a listener succeeds only because lo has been brought up.
        LoopbackListener probe;  // 127.0.0.1 is up
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(outsidePort);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const bool reached = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        ServerOptions low = PlainServerOptions();
        // A port below 1024 needs privilege, which the root child has. The server reports 80
        // rather than a system-chosen port.
        low.port = 80;
        // Empty script: any connection would be closed at its first request.
        ScriptedServer server(low, std::vector<Answer>{});
        return std::vector<std::string>{reached ? "reached" : "not reached",
                                        std::to_string(server.port())};
    });
    // Skipped when not root or when the kernel refuses a new network namespace.
    if (run.outcome == PrivateNetworkRun::Outcome::Skipped) GTEST_SKIP() << run.reason;
    ASSERT_EQ(run.outcome, PrivateNetworkRun::Outcome::Ran) << run.reason;
    EXPECT_EQ(run.values, (std::vector<std::string>{"not reached", "80"}));
    EXPECT_EQ(outside.Connections(), 0);
}

TEST(RunInPrivateNetwork, AThrowingWorkIsAFailure) {
    const PrivateNetworkRun run =
        RunInPrivateNetwork([]() -> std::vector<std::string> { throw std::runtime_error("boom"); });
    if (run.outcome == PrivateNetworkRun::Outcome::Skipped) GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.outcome, PrivateNetworkRun::Outcome::Failed);
    // The parent's "the child failed: " prefix wraps the child's own "the work threw: " message.
    EXPECT_EQ(run.reason, "the child failed: the work threw: boom");
}

}  // namespace
}  // namespace dyndesk::testsupport
