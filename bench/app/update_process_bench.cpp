// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// What a process of its own for each update costs on this machine, the floor under the
// program's changed tick: CPU per forked process that does nothing and ends, per forked process
// that sends one update over TLS and ends, and per update sent in a process that has sent one
// before (what a long-lived service pays). Each fork is made after OpenSSL, the roots and the
// client context are ready, as the spawner makes them; the forker's CPU and its reaped
// children's are both counted. Against a loopback update server on the test CA.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/app/child_options.h"
#include "platform/net/tls_context.h"
#include "tests/support/server_process.h"
#include "tests/support/test_pki.h"
#include "update/dyndns_update.h"

namespace {

using namespace dyndesk;

double CpuMicroseconds(int who) {
    rusage r{};
    getrusage(who, &r);
    const auto us = [](const timeval& t) {
        return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec);
    };
    return us(r.ru_utime) + us(r.ru_stime);
}

// CPU per process forked to run `work` and end: the forker's own and its reaped children's.
double PerForkedProcess(int n, const std::function<void()>& work) {
    const double self = CpuMicroseconds(RUSAGE_SELF);
    const double children = CpuMicroseconds(RUSAGE_CHILDREN);
    for (int i = 0; i < n; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            work();
            ::_exit(0);
        }
        if (pid < 0 || ::waitpid(pid, nullptr, 0) != pid) std::exit(1);
    }
    return (CpuMicroseconds(RUSAGE_SELF) - self + CpuMicroseconds(RUSAGE_CHILDREN) - children) / n;
}

double PerCall(int n, const std::function<void()>& work) {
    const double self = CpuMicroseconds(RUSAGE_SELF);
    for (int i = 0; i < n; ++i) work();
    return (CpuMicroseconds(RUSAGE_SELF) - self) / n;
}

}  // namespace

int main(int argc, char** argv) {
    int n = 100;
    for (int i = 1; i < argc; ++i)
        if (const char* v = bench::OptionValue(argv[i], "--runs=")) n = std::max(1, std::atoi(v));
    const auto& pki = testsupport::TestPki::Get();
    const testsupport::TrustTestCa trust;
    testsupport::ServerEntry server;
    server.options.tls = true;
    server.options.certFile = pki.serverCert;
    server.options.keyFile = pki.serverKey;
    server.options.lifetime = std::chrono::minutes(15);
    server.respond = [](const std::string&) {
        return testsupport::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\ngood 1.2.3.4"};
    };
    const testsupport::ServerProcess servers({server});
    const settings::ProviderSettings provider{
        "https://localhost:" + std::to_string(servers.port(0)),
        "user",
        "secret",
        "a.example",
        "",
        "",
        ""};
    const auto update = [&provider] {
        if (update::MajServer("OVH", provider, "1.2.3.4").find("good") == std::string::npos)
            std::_Exit(1);
    };
    { const net::TlsContext warmed; }
    update();  // the method caches and the server's first connection
    const double empty = PerForkedProcess(n, [] {});
    const double fresh = PerForkedProcess(n, update);
    const double warm = PerCall(n, update);
    std::printf("A process per update, %d of each, CPU per item (us), forker and children\n", n);
    std::printf("%-52s %10.0f\n", "forked process that ends at once (the floor)", empty);
    std::printf("%-52s %10.0f\n", "forked process that sends one update", fresh);
    std::printf("%-52s %10.0f\n", "update in a process that has sent one before", warm);
    std::printf("%-52s %10.3f\n", "fresh process's update / warm update", fresh / warm);
    std::printf("%-52s %10.0f\n", "what a process of its own adds to an update", fresh - warm);
    return 0;
}
