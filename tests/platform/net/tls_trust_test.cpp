// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The trusted roots that every client of the process shares: each later call still verifies,
// a change of the roots is seen while the process runs, and no TLS session outlives a call.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/net/trust_store.h"
#include "platform/openssl/owned.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_pki.h"

namespace dyndesk::net {
namespace {

using testsupport::OkAnswer;
using testsupport::ReadFile;
using testsupport::ScriptedServer;
using testsupport::TestPki;
using testsupport::TrustTestCa;
using testsupport::WriteFile;
using Kind = GetResult::Kind;
using namespace std::chrono_literals;

Limits Short() {
    Limits l;
    l.connect = 2000ms;
    l.exchange = 2000ms;
    return l;
}

// One GET by a client of its own, as every lookup and update call makes.
GetResult GetOnce(const std::string& url) {
    HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
    return client.Get(url);
}

std::string HttpsUrl(std::uint16_t port) {
    return "https://localhost:" + std::to_string(port) + "/";
}

// A folder of the test's own, removed at the end.
struct TempDir {
    std::string path;
    TempDir() {
        path = (std::filesystem::temp_directory_path() / "dyndesk-trust-XXXXXX").string();
        if (!mkdtemp(path.data())) path.clear();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Sets the shared store's recheck interval for the test, and back to the default afterwards.
struct RecheckInterval {
    explicit RecheckInterval(TrustStore::Clock::duration d) {
        TrustStore::Shared().SetRecheckInterval(d);
    }
    ~RecheckInterval() { TrustStore::Shared().SetRecheckInterval(TrustStore::kDefaultRecheck); }
};

TEST(TrustStore, ReadOnceAndAgainWhenThePathsOrTheFilesChange) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string bundle = dir.path + "/bundle.pem";
    WriteFile(bundle, ReadFile(TestPki::Get().caFile));
    TrustTestCa trust(bundle);
    TrustStore store(1h);
    std::string error;
    const X509StorePtr first = store.Current(error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(store.Current(error).get(), first.get()) << "the same roots are read once";

    // A change within the interval is not looked at yet; after it, it is.
    WriteFile(bundle, ReadFile(TestPki::Get().caFile) + ReadFile(TestPki::Get().untrustedCaFile));
    EXPECT_EQ(store.Current(error).get(), first.get());
    store.SetRecheckInterval(0s);
    const X509StorePtr second = store.Current(error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(store.Current(error).get(), second.get()) << "unchanged files are not read again";

    // Other paths are read at once, whatever the interval.
    store.SetRecheckInterval(1h);
    const std::string certs = dir.path + "/certs";
    std::filesystem::create_directory(certs);
    // Dated an hour back, so that adding a file changes its time even on a coarse clock.
    std::filesystem::last_write_time(certs, std::filesystem::last_write_time(certs) - 1h);
    setenv("SSL_CERT_DIR", certs.c_str(), 1);  // put back by `trust`
    const X509StorePtr third = store.Current(error);
    EXPECT_NE(third.get(), second.get());

    // A file added to the certificate folder counts as a change of the roots too.
    store.SetRecheckInterval(0s);
    EXPECT_EQ(store.Current(error).get(), third.get());
    WriteFile(certs + "/0a1b2c3d.0", ReadFile(TestPki::Get().untrustedCaFile));
    EXPECT_NE(store.Current(error).get(), third.get());
}

TEST(TrustStore, AFailedReadIsTriedAgainAtTheNextCall) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string bundle = dir.path + "/bundle.pem";
    WriteFile(bundle, ReadFile(TestPki::Get().caFile));
    TrustTestCa trust(bundle);
    int reads = 0;
    bool fail = false;
    TrustStore store(1h, [&](X509_STORE*, const std::string&, const std::string&) {
        ++reads;
        return !fail;
    });
    std::string error;
    const X509StorePtr first = store.Current(error);
    ASSERT_TRUE(first) << error;

    // The roots change and their re-read fails: no roots, and the failure says so.
    WriteFile(bundle, ReadFile(TestPki::Get().caFile) + ReadFile(TestPki::Get().untrustedCaFile));
    store.SetRecheckInterval(0s);
    fail = true;
    EXPECT_FALSE(store.Current(error));
    EXPECT_EQ(error.rfind("TLS setup failed: the trusted root certificates could not be loaded", 0),
              0u)
        << error;
    EXPECT_EQ(reads, 2);

    // The next call, well within the interval, reads them again rather than keep the old ones.
    store.SetRecheckInterval(1h);
    fail = false;
    const X509StorePtr second = store.Current(error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(reads, 3);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(store.Current(error).get(), second.get()) << "then read once again";
    EXPECT_EQ(reads, 3);
}

// The subject-name hash under which c_rehash (and openssl rehash) files a certificate.
std::string HashedName(const std::string& pemFile) {
    const dyndesk::openssl::BioPtr bio(BIO_new_file(pemFile.c_str(), "r"));
    const dyndesk::openssl::X509Ptr cert(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert) return {};
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.get()));
    return name;
}

TEST(TlsTrust, RootsKeptOnlyInAHashedCertificateFolder) {
    // No bundle file at all; the test CA only in SSL_CERT_DIR, under its hashed name, as a
    // symbolic link the way c_rehash makes it.
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const TestPki& pki = TestPki::Get();
    const std::string hashed = HashedName(pki.caFile);
    ASSERT_FALSE(hashed.empty());
    const std::string certs = dir.path + "/certs";
    const std::string empty = dir.path + "/empty";
    std::filesystem::create_directory(certs);
    std::filesystem::create_directory(empty);
    std::filesystem::create_symlink(pki.caFile, certs + "/" + hashed);
    TrustTestCa trust(dir.path + "/nowhere.pem");
    ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                          [](const std::string&) { return OkAnswer("203.0.113.7"); });
    for (const bool withFolder : {true, false, true}) {
        SCOPED_TRACE(withFolder ? "the CA in the folder" : "an empty folder");
        setenv("SSL_CERT_DIR", (withFolder ? certs : empty).c_str(), 1);  // put back by `trust`
        const GetResult r = GetOnce(HttpsUrl(server.port()));
        if (withFolder) {
            EXPECT_EQ(r.kind, Kind::Ok) << r.text;
            EXPECT_EQ(r.text, "203.0.113.7");
        } else {
            EXPECT_EQ(r.text, "Certificate check of localhost:" + std::to_string(server.port()) +
                                  " failed: unable to get local issuer certificate.");
        }
    }
}

TEST(TlsTrust, EveryLaterCallStillVerifies) {
    TrustTestCa trust;
    const TestPki& pki = TestPki::Get();
    const struct {
        const char* name;
        std::string cert, key;
        std::string refusal;  // empty: accepted
    } calls[] = {
        {"trusted", pki.serverCert, pki.serverKey, ""},
        {"untrusted CA after a trusted call", pki.untrustedCert, pki.untrustedKey,
         "unable to get local issuer certificate"},
        {"wrong name after a trusted call", pki.wrongNameCert, pki.wrongNameKey,
         "hostname mismatch"},
        {"trusted again", pki.serverCert, pki.serverKey, ""},
        {"untrusted CA once more", pki.untrustedCert, pki.untrustedKey,
         "unable to get local issuer certificate"},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(testsupport::TlsServerOptions(c.cert, c.key), {OkAnswer("secret")});
        const GetResult r = GetOnce(HttpsUrl(server.port()));
        if (c.refusal.empty()) {
            EXPECT_EQ(r.kind, Kind::Ok) << r.text;
            EXPECT_EQ(r.text, "secret");
        } else {
            EXPECT_EQ(r.kind, Kind::OtherFailure);
            EXPECT_EQ(r.text, "Certificate check of localhost:" + std::to_string(server.port()) +
                                  " failed: " + c.refusal + ".");
            EXPECT_TRUE(server.Requests().empty());
        }
    }
}

TEST(TlsTrust, TheRightRootIsFoundInABundleOfMany) {
    // The test CA among other roots, after one of the very same name and another key: the
    // issuer is looked up by name, and every root of that name must be tried.
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const TestPki& pki = TestPki::Get();
    const std::string& system = testsupport::SystemBundleWithTestCa();
    const std::string bundle = dir.path + "/bundle.pem";
    WriteFile(bundle, (system.empty() ? std::string() : ReadFile(system)) +
                          ReadFile(pki.untrustedCaFile) +
                          ReadFile(testsupport::SameNameOtherCaFile()) + ReadFile(pki.caFile));
    TrustTestCa trust(bundle);
    const struct {
        const char* name;
        std::string cert, key;
    } cases[] = {
        {"signed by the test CA", pki.serverCert, pki.serverKey},
        {"signed by the other CA, in the bundle too", pki.untrustedCert, pki.untrustedKey},
        {"signed by the test CA, again", pki.serverCert, pki.serverKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(testsupport::TlsServerOptions(c.cert, c.key), {OkAnswer("secret")});
        const GetResult r = GetOnce(HttpsUrl(server.port()));
        EXPECT_EQ(r.kind, Kind::Ok) << r.text;
        EXPECT_EQ(r.text, "secret");
    }
    // Only the same-name impostor: nothing it signed is here, so the chain must not verify.
    TempDir other;
    const std::string alone = other.path + "/bundle.pem";
    WriteFile(alone, ReadFile(testsupport::SameNameOtherCaFile()));
    TrustTestCa trustAlone(alone);
    ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                          {OkAnswer("secret")});
    const GetResult r = GetOnce(HttpsUrl(server.port()));
    EXPECT_EQ(r.kind, Kind::OtherFailure);
    EXPECT_NE(r.text.find("Certificate check of localhost:"), std::string::npos) << r.text;
}

TEST(TlsTrust, RootsChangedInTheBundleFileAreSeenWithinTheRecheckInterval) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const TestPki& pki = TestPki::Get();
    const std::string bundle = dir.path + "/bundle.pem";
    const std::string otherRoot = ReadFile(pki.untrustedCaFile);
    WriteFile(bundle, otherRoot);
    TrustTestCa trust(bundle);
    ScriptedServer server(testsupport::TlsServerOptions(pki.serverCert, pki.serverKey),
                          [](const std::string&) { return OkAnswer("203.0.113.7"); });
    const std::string url = HttpsUrl(server.port());
    const std::string refused = "Certificate check of localhost:" + std::to_string(server.port()) +
                                " failed: unable to get local issuer certificate.";

    constexpr auto kInterval = 300ms;
    {
        RecheckInterval hour(1h);
        EXPECT_EQ(GetOnce(url).text, refused) << "the bundle does not hold the test CA yet";
        // The root added while the program runs: the roots read last still hold within the
        // interval.
        WriteFile(bundle, otherRoot + ReadFile(pki.caFile));
        EXPECT_EQ(GetOnce(url).text, refused);
    }
    RecheckInterval shortly(kInterval);
    std::this_thread::sleep_for(kInterval + 50ms);
    GetResult r = GetOnce(url);
    EXPECT_EQ(r.kind, Kind::Ok) << r.text;
    EXPECT_EQ(r.text, "203.0.113.7");

    // And a root removed is no longer trusted after the interval.
    WriteFile(bundle, otherRoot);
    std::this_thread::sleep_for(kInterval + 50ms);
    EXPECT_EQ(GetOnce(url).text, refused);
}

// A TLS server with a session cache and tickets, as a real server has, that tells for every
// connection whether the client resumed an earlier session. Each connection gets one reply and
// is closed; the server stops after `connections` or 10 s.
class ResumptionServer {
  public:
    explicit ResumptionServer(int connections) {
        const TestPki& pki = TestPki::Get();
        ctx_.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate_chain_file(ctx_.get(), pki.serverCert.c_str());
        SSL_CTX_use_PrivateKey_file(ctx_.get(), pki.serverKey.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_set_session_id_context(ctx_.get(), reinterpret_cast<const unsigned char*>("t"), 1);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listener_, 8);
        thread_ = std::thread([this, connections] { Serve(connections); });
    }
    ~ResumptionServer() {
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    // One entry per connection served, in order: true when its session was resumed.
    // Waits until the server has stopped.
    std::vector<bool> Reused() {
        if (thread_.joinable()) thread_.join();
        return reused_;
    }

  private:
    void Serve(int connections) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        for (int i = 0; i < connections && std::chrono::steady_clock::now() < until; ++i) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) return;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            timeval limit{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* ssl = SSL_new(ctx_.get());
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                std::string request;
                char buffer[4096];
                int n = 0;
                while (request.find("\r\n\r\n") == std::string::npos &&
                       (n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                    request.append(buffer, static_cast<std::size_t>(n));
                reused_.push_back(SSL_session_reused(ssl) == 1);
                const char reply[] =
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                SSL_write(ssl, reply, sizeof reply - 1);
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ::close(fd);
        }
    }

    dyndesk::openssl::SslCtxPtr ctx_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::vector<bool> reused_;
};

// A client that does keep its session and offers it again: shows that the server above sees a
// resumption when there is one.
std::vector<bool> ResumingClientSeen() {
    ResumptionServer server(2);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, TestPki::Get().caFile.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_SESSION* kept = nullptr;
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_set_tlsext_host_name(ssl, "localhost");
        if (kept) SSL_set_session(ssl, kept);
        if (SSL_connect(ssl) == 1) {
            const char request[] = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
            SSL_write(ssl, request, sizeof request - 1);
            char buffer[4096];
            while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
            }
            if (!kept) kept = SSL_get1_session(ssl);  // the ticket came with the reply
            SSL_shutdown(ssl);  // a session ended without close_notify is not offered again
        }
        SSL_free(ssl);
        ::close(fd);
    }
    SSL_SESSION_free(kept);
    SSL_CTX_free(ctx);
    return server.Reused();
}

TEST(TlsTrust, NoSessionIsResumedBetweenCallsNorWithinOne) {
    ASSERT_EQ(ResumingClientSeen(), (std::vector<bool>{false, true}))
        << "the server must be able to tell a resumed session";

    TrustTestCa trust;
    ResumptionServer server(4);
    const std::string url = HttpsUrl(server.port());
    EXPECT_EQ(GetOnce(url).text, "ok");
    EXPECT_EQ(GetOnce(url).text, "ok");
    {
        // One client, two requests: the server closes after each, so two connections.
        HttpClient client(ClientOptions{std::nullopt, nullptr, Short()});
        EXPECT_EQ(client.Get(url).text, "ok");
        EXPECT_EQ(client.Get(url).text, "ok");
    }
    EXPECT_EQ(server.Reused(), (std::vector<bool>{false, false, false, false}));
}

}  // namespace
}  // namespace dyndesk::net
