// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// What one call pays for its TLS context and the check of the server's chain, for each way of
// holding the trusted roots, on the system's trust store (its bundle followed by the test CA):
//   default_paths      a context of its own reading OpenSSL's default verify paths (the old way)
//   shared_store       a context of its own holding a reference to the process's TrustStore
//                      (the bundle indexed, its roots loaded as chains need them)
//   shared_context     one context of the process over the whole bundle read once, each call
//                      only its SSL object
//   tls_context        what each client does now: a TlsContext (one shared context over the
//                      TrustStore) and its SSL object
//   hashed_dir         a context of its own whose store looks up the hashed certificate folder
//                      (the system's, and one holding the test CA), loading only what the chain
//                      needs
// and beside it, the name lookup on a thread of its own against the same lookup on the caller's
// thread. The heap that each way of holding the roots keeps is reported as "heap_KiB".
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bench/net/bench_main.h"
#include "platform/net/resolver.h"
#include "platform/net/tls_context.h"
#include "platform/net/trust_store.h"
#include "platform/openssl/owned.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_pki.h"

namespace {

using dyndesk::testsupport::TestPki;

using dyndesk::openssl::SslCtxPtr;

X509* ReadCert(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return nullptr;
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return x;
}

struct Fixture {
    X509* server = nullptr;  // the leaf that every handshake checks
    std::string hashedDir;   // the test CA under its subject hash
    std::string hostName;
};
Fixture* fixture = nullptr;

SslCtxPtr NewContext() {
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
    return ctx;
}

// The SSL object of one call and the chain check its handshake makes.
bool CheckChain(SSL_CTX* ctx) {
    SSL* ssl = SSL_new(ctx);
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    X509_STORE_CTX_init(check, SSL_CTX_get_cert_store(ctx), fixture->server, nullptr);
    const bool ok = X509_verify_cert(check) == 1;
    X509_STORE_CTX_free(check);
    SSL_free(ssl);
    return ok;
}

long HeapKiB() {
    return static_cast<long>(mallinfo2().uordblks / 1024);
}

template <typename Setup>
void Run(benchmark::State& state, Setup setup) {
    const long before = HeapKiB();
    for (auto _ : state) {
        if (!setup()) {
            state.SkipWithError("the chain did not verify");
            break;
        }
    }
    state.counters["heap_KiB"] = static_cast<double>(HeapKiB() - before);
}

void DefaultPaths(benchmark::State& state) {
    Run(state, [] {
        SslCtxPtr ctx = NewContext();
        SSL_CTX_set_default_verify_paths(ctx.get());
        return CheckChain(ctx.get());
    });
}

void SharedStore(benchmark::State& state) {
    dyndesk::net::TrustStore roots;
    Run(state, [&roots] {
        std::string error;
        dyndesk::net::X509StorePtr store = roots.Current(error);
        SslCtxPtr ctx = NewContext();
        SSL_CTX_set1_cert_store(ctx.get(), store.get());
        return CheckChain(ctx.get());
    });
}

void SharedContext(benchmark::State& state) {
    SslCtxPtr ctx;
    Run(state, [&ctx] {
        if (!ctx) {
            ctx = NewContext();
            SSL_CTX_set_default_verify_paths(ctx.get());
        }
        return CheckChain(ctx.get());
    });
}

void ClientContext(benchmark::State& state) {
    Run(state, [] {
        dyndesk::net::TlsContext tls;
        return tls.get() && CheckChain(tls.get());
    });
}

void HashedDir(benchmark::State& state) {
    const std::string dirs = fixture->hashedDir + ":" + X509_get_default_cert_dir();
    Run(state, [&dirs] {
        SslCtxPtr ctx = NewContext();
        SSL_CTX_load_verify_locations(ctx.get(), nullptr, dirs.c_str());
        return CheckChain(ctx.get());
    });
}

void ResolveOnAThread(benchmark::State& state) {
    dyndesk::net::Url url;
    url.host = fixture->hostName;
    url.port = 443;
    for (auto _ : state) {
        dyndesk::net::AddrInfoPtr out;
        std::string error;
        const dyndesk::net::Deadline by{std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                        "late"};
        if (!dyndesk::net::Resolve(url, by, out, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

void ResolveOnTheCaller(benchmark::State& state) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    for (auto _ : state) {
        addrinfo* result = nullptr;
        if (getaddrinfo(fixture->hostName.c_str(), "443", &hints, &result) != 0) {
            state.SkipWithError("getaddrinfo failed");
            break;
        }
        freeaddrinfo(result);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const TestPki& pki = TestPki::Get();
    const std::string& bundle = dyndesk::testsupport::SystemBundleWithTestCa();
    if (bundle.empty()) {
        std::fprintf(stderr, "no system bundle at /etc/ssl/certs/ca-certificates.crt\n");
        return 1;
    }
    dyndesk::testsupport::TrustTestCa trust(bundle);

    Fixture f;
    f.server = ReadCert(pki.serverCert);
    X509* ca = ReadCert(pki.caFile);
    f.hashedDir = std::filesystem::path(pki.caFile).parent_path() / "hashed";
    std::filesystem::create_directories(f.hashedDir);
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08lx.0",
                  X509_NAME_hash_ex(X509_get_subject_name(ca), nullptr, nullptr, nullptr));
    std::error_code linkError;
    std::filesystem::create_symlink(pki.caFile, f.hashedDir + "/" + hash, linkError);
    if (linkError) {
        std::fprintf(stderr, "the hashed folder's link: %s\n", linkError.message().c_str());
        return 1;
    }
    X509_free(ca);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    f.hostName = host;
    fixture = &f;

    for (auto [name, fn] :
         {std::pair{"Roots/default_paths", &DefaultPaths},
          std::pair{"Roots/shared_store", &SharedStore},
          std::pair{"Roots/shared_context", &SharedContext},
          std::pair{"Roots/tls_context", &ClientContext}, std::pair{"Roots/hashed_dir", &HashedDir},
          std::pair{"Lookup/on_a_thread", &ResolveOnAThread},
          std::pair{"Lookup/on_the_caller", &ResolveOnTheCaller}})
        dyndesk::bench::Configure(benchmark::RegisterBenchmark(name, fn));

    const int status = dyndesk::bench::RunBenchmarks(
        argc, argv,
        {
            {"shared store / default paths", "Roots/shared_store", "Roots/default_paths"},
            {"shared context / shared store", "Roots/shared_context", "Roots/shared_store"},
            {"hashed folder / shared store", "Roots/hashed_dir", "Roots/shared_store"},
            {"TlsContext / default paths", "Roots/tls_context", "Roots/default_paths"},
            {"lookup of the host name: own thread / caller's thread", "Lookup/on_a_thread",
             "Lookup/on_the_caller"},
        });
    X509_free(f.server);
    return status;
}
