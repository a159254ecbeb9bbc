// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The lookup against the floor (the least OpenSSL client: bench/net/floor_client.h) and libcurl,
// and an update's four domains on one connection against four
// connections, side by side in one run, each on two trust stores: the test CA alone ("one_ca")
// and the system's bundle followed by the test CA ("system"), as on a user's machine. The lookup
// runs by "localhost" (which libcurl answers itself), by this machine's host name (which both
// resolve through the system, as for a real echo service) and by address. The loopback servers
// run in a child process, so the CPU time measured here (the whole process's) is the client's
// alone.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/net/bench_main.h"
#include "bench/net/curl_get.h"
#include "bench/net/floor_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/server_process.h"
#include "tests/support/test_pki.h"
#include "update/dyndns_update.h"
#include "watch/ip_lookup.h"

namespace {

using dyndesk::testsupport::Answer;
using dyndesk::testsupport::ServerEntry;
using dyndesk::testsupport::ServerOptions;
using dyndesk::testsupport::ServerProcess;
using dyndesk::testsupport::TestPki;

constexpr const char* kAddress = "127.0.0.1\n";
constexpr const char* kGood = "good 127.0.0.1";
const char* const kDomains[4] = {"a.example.org", "b.example.org", "c.example.org",
                                 "d.example.org"};

enum Server : std::size_t { kEcho, kUpdateKeepAlive, kUpdateClose, kEchoByHostName };

ServerEntry TlsServer(std::string reply, bool closeAfter,
                      const dyndesk::testsupport::CertAndKey& cert = {TestPki::Get().serverCert,
                                                                      TestPki::Get().serverKey}) {
    ServerEntry entry;
    entry.options.tls = true;
    entry.options.certFile = cert.cert;
    entry.options.keyFile = cert.key;
    entry.options.lifetime = std::chrono::minutes(15);  // far longer than a run; then it stops
    entry.respond = [reply = std::move(reply), closeAfter](const std::string&) {
        return Answer{reply, closeAfter};
    };
    return entry;
}

std::string Reply(const std::string& body, bool close) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n" +
           body;
}

// Counts the server's connections per iteration around the timed loop.
class ConnectionCounter {
  public:
    ConnectionCounter(const ServerProcess& servers, Server server)
        : servers_(servers), server_(server), before_(servers.Connections(server)) {}
    void Report(benchmark::State& state) const {
        int after = servers_.Connections(server_);
        if (state.iterations() > 0)
            state.counters["connections"] = benchmark::Counter(
                static_cast<double>(after - before_) / static_cast<double>(state.iterations()));
    }

  private:
    const ServerProcess& servers_;
    Server server_;
    int before_;
};

// The machine's host name when it resolves to loopback addresses only (as Debian's hosts file
// maps it), else empty.
std::string LoopbackHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0) return {};
    bool loopback = result != nullptr;
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) != 127) loopback = false;
    }
    freeaddrinfo(result);
    return loopback ? name : "";
}

// One update of the "OVH" provider at `host` as user "user", for the address 127.0.0.1.
std::string Update(const std::string& host, const std::string& domain1,
                   const std::string& domain2 = "", const std::string& domain3 = "",
                   const std::string& domain4 = "") {
    return dyndesk::update::MajServer(
        "OVH", {host, "user", "secret", domain1, domain2, domain3, domain4}, "127.0.0.1");
}

// A trust store of a benchmark: the roots' file for both clients.
struct Trust {
    const char* name;
    std::string file;
};

// A name by which the lookup reaches its echo service, and that service.
struct Host {
    const char* name;
    std::string host;
    Server server;
};

// What the benchmarks run against: the loopback servers (forked before anything starts a
// thread), the trust stores and the lookup's host names that this machine offers.
struct Setting {
    std::vector<Trust> stores;
    std::vector<Host> hosts;
    std::unique_ptr<ServerProcess> servers;
};

Setting SetUp() {
    const TestPki& pki = TestPki::Get();
    const std::string hostName = LoopbackHostName();
    if (hostName.empty())
        std::fprintf(stderr, "the host name does not resolve to loopback: no by-name case\n");
    const std::string& systemBundle = dyndesk::testsupport::SystemBundleWithTestCa();
    if (systemBundle.empty())
        std::fprintf(stderr, "no /etc/ssl/certs/ca-certificates.crt: no system-store case\n");
    const auto byName =
        dyndesk::testsupport::ServerCertFor(hostName.empty() ? "none.invalid" : hostName);
    Setting s;
    s.servers = std::make_unique<ServerProcess>(std::vector<ServerEntry>{
        TlsServer(Reply(kAddress, false), false), TlsServer(Reply(kGood, false), false),
        TlsServer(Reply(kGood, true), true), TlsServer(Reply(kAddress, false), false, byName)});
    s.stores.push_back({"one_ca", pki.caFile});
    if (!systemBundle.empty()) s.stores.push_back({"system", systemBundle});
    s.hosts = {{"localhost", "localhost", kEcho}, {"address", "127.0.0.1", kEcho}};
    if (!hostName.empty()) s.hosts.push_back({"host_name", hostName, kEchoByHostName});
    return s;
}

// Runs `get` in the timed loop until the state ends or it answers other than the echo's body,
// and counts the server's connections per iteration.
template <typename Get>
void TimeLookups(benchmark::State& state, const ServerProcess& servers, Server server,
                 const char* who, const Get& get) {
    ConnectionCounter count(servers, server);
    for (auto _ : state) {
        const std::string ip = get();
        if (ip != kAddress) {
            state.SkipWithError((std::string(who) + " gave " + ip).c_str());
            break;
        }
    }
    count.Report(state);
}

// The lookup by our client, the floor and libcurl, for one trust store and one host name.
void RegisterLookups(const ServerProcess& servers, const Trust& trust, const Host& h) {
    dyndesk::watch::EchoEndpoint echo;
    echo.host = h.host;
    echo.port = servers.port(h.server);
    const std::string url = dyndesk::watch::EchoUrl(echo);
    const std::string suffix = std::string("/") + trust.name + "/" + h.name;
    const Server server = h.server;
    dyndesk::bench::Configure(benchmark::RegisterBenchmark(
        ("GetIp/dyndesk" + suffix).c_str(), [&servers, echo, trust, server](benchmark::State& st) {
            dyndesk::testsupport::TrustTestCa roots(trust.file);
            dyndesk::watch::GetIp(echo);  // the roots read before the timed calls
            TimeLookups(st, servers, server, "GetIp", [&] { return dyndesk::watch::GetIp(echo); });
        }));
    dyndesk::bench::Configure(benchmark::RegisterBenchmark(
        ("GetIp/floor" + suffix).c_str(), [&servers, url, trust, server](benchmark::State& st) {
            const dyndesk::bench::FloorClient floor(trust.file);
            const dyndesk::bench::FloorRequest request = dyndesk::bench::FloorRequestFor(url);
            TimeLookups(st, servers, server, "the floor", [&] { return floor.Get(request); });
        }));
    dyndesk::bench::Configure(benchmark::RegisterBenchmark(
        ("GetIp/libcurl" + suffix).c_str(), [&servers, url, trust, server](benchmark::State& st) {
            const std::string& emptyDir = TestPki::Get().emptyCertDir;
            TimeLookups(st, servers, server, "libcurl",
                        [&] { return dyndesk::bench::CurlGet(url, trust.file, emptyDir); });
        }));
}

// An update's four domains on one connection, on four connections, and as four calls of one.
void RegisterUpdates(const ServerProcess& servers, const std::vector<Trust>& stores) {
    static const std::string goodFour =
        std::string("MajServer: OVH= ") + kGood + "\r" + kGood + "\r" + kGood + "\r" + kGood + "\r";
    static const std::string goodOne = std::string("MajServer: OVH= ") + kGood + "\r";
    auto fourDomains = [&servers](Server server, Trust trust) {
        return [&servers, server, trust](benchmark::State& state) {
            dyndesk::testsupport::TrustTestCa roots(trust.file);
            const std::string host = "https://localhost:" + std::to_string(servers.port(server));
            Update(host, kDomains[0]);  // the roots read before the timed calls
            ConnectionCounter count(servers, server);
            for (auto _ : state) {
                std::string r = Update(host, kDomains[0], kDomains[1], kDomains[2], kDomains[3]);
                if (r != goodFour) {
                    state.SkipWithError(("MajServer gave " + r).c_str());
                    break;
                }
            }
            count.Report(state);
        };
    };
    for (const Trust& trust : stores) {
        const std::string suffix = std::string("/") + trust.name;
        dyndesk::bench::Configure(benchmark::RegisterBenchmark(
            ("MajServer4/one_connection" + suffix).c_str(), fourDomains(kUpdateKeepAlive, trust)));
        dyndesk::bench::Configure(benchmark::RegisterBenchmark(
            ("MajServer4/connection_close" + suffix).c_str(), fourDomains(kUpdateClose, trust)));
    }
    dyndesk::bench::Configure(benchmark::RegisterBenchmark(
        "MajServer4/four_calls_of_one/one_ca", [&servers](benchmark::State& state) {
            dyndesk::testsupport::TrustTestCa roots;
            const std::string host =
                "https://localhost:" + std::to_string(servers.port(kUpdateKeepAlive));
            ConnectionCounter count(servers, kUpdateKeepAlive);
            for (auto _ : state) {
                for (const char* domain : kDomains) {
                    std::string r = Update(host, domain);
                    if (r != goodOne) {
                        state.SkipWithError(("MajServer gave " + r).c_str());
                        break;
                    }
                }
            }
            count.Report(state);
        }));
}

// The ratio table's rows.
std::vector<dyndesk::bench::RatioReporter::Pair> RatioPairs(const Setting& s) {
    std::vector<dyndesk::bench::RatioReporter::Pair> pairs;
    for (const Trust& trust : s.stores)
        for (const Host& h : s.hosts) {
            const std::string suffix = std::string("/") + trust.name + "/" + h.name;
            pairs.push_back({std::string("GetIp / floor, ") + trust.name + ", " + h.name,
                             "GetIp/dyndesk" + suffix, "GetIp/floor" + suffix});
            pairs.push_back(
                {std::string("libcurl fresh handle / floor, ") + trust.name + ", " + h.name,
                 "GetIp/libcurl" + suffix, "GetIp/floor" + suffix});
        }
    if (s.stores.size() > 1)
        for (const Host& h : s.hosts)
            pairs.push_back({std::string("GetIp system store / one CA, ") + h.name,
                             std::string("GetIp/dyndesk/system/") + h.name,
                             std::string("GetIp/dyndesk/one_ca/") + h.name});
    for (const Trust& trust : s.stores)
        pairs.push_back({std::string("MajServer 4 domains: one connection / close, ") + trust.name,
                         std::string("MajServer4/one_connection/") + trust.name,
                         std::string("MajServer4/connection_close/") + trust.name});
    pairs.push_back({"MajServer 4 domains: one connection / 4 calls of 1, one_ca",
                     "MajServer4/one_connection/one_ca", "MajServer4/four_calls_of_one/one_ca"});
    if (s.stores.size() > 1)
        pairs.push_back({"MajServer 4 domains, system store / one CA",
                         "MajServer4/one_connection/system", "MajServer4/one_connection/one_ca"});
    return pairs;
}

}  // namespace

int main(int argc, char** argv) {
    const Setting s = SetUp();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (const Trust& trust : s.stores)
        for (const Host& h : s.hosts) RegisterLookups(*s.servers, trust, h);
    RegisterUpdates(*s.servers, s.stores);
    const int status = dyndesk::bench::RunBenchmarks(argc, argv, RatioPairs(s));
    curl_global_cleanup();
    return status;
}
