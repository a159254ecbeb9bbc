// The lookup against libcurl, and an update's four domains on one connection against four
// connections, side by side in one run. The loopback servers run in a child process, so the
// CPU time measured here (the whole process's) is the client's alone.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>

#include "bench/net/bench_main.h"
#include "bench/net/curl_get.h"
#include "tests/support/loopback_server.h"
#include "tests/support/server_process.h"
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

enum Server : std::size_t { kEcho, kUpdateKeepAlive, kUpdateClose };

ServerEntry TlsServer(std::string reply, bool closeAfter) {
    const TestPki& pki = TestPki::Get();
    ServerEntry entry;
    entry.options.tls = true;
    entry.options.certFile = pki.serverCert;
    entry.options.keyFile = pki.serverKey;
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

void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->MinTime(1.0)
        ->Repetitions(12)
        ->DisplayAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    const TestPki& pki = TestPki::Get();
    // Fork the servers before anything starts a thread.
    ServerProcess servers({TlsServer(Reply(kAddress, false), false),
                           TlsServer(Reply(kGood, false), false),
                           TlsServer(Reply(kGood, true), true)});
    dyndesk::testsupport::TrustTestCa trust;  // our client trusts the test CA only
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The lookup by name (as the program does) and by address (no resolver on either side).
    for (const char* host : {"localhost", "127.0.0.1"}) {
        dyndesk::watch::EchoEndpoint echo;
        echo.host = host;
        echo.port = servers.port(kEcho);
        const std::string url = dyndesk::watch::EchoUrl(echo);
        const std::string suffix = std::string("/") + host;
        Configure(benchmark::RegisterBenchmark(
            ("GetIp/dyndesk" + suffix).c_str(), [&servers, echo](benchmark::State& state) {
                ConnectionCounter count(servers, kEcho);
                for (auto _ : state) {
                    std::string ip = dyndesk::watch::GetIp(echo);
                    if (ip != kAddress) {
                        state.SkipWithError(("GetIp gave " + ip).c_str());
                        break;
                    }
                }
                count.Report(state);
            }));
        Configure(benchmark::RegisterBenchmark(
            ("GetIp/libcurl" + suffix).c_str(), [&servers, &pki, url](benchmark::State& state) {
                ConnectionCounter count(servers, kEcho);
                for (auto _ : state) {
                    std::string ip = dyndesk::bench::CurlGet(url, pki.caFile, pki.emptyCertDir);
                    if (ip != kAddress) {
                        state.SkipWithError(("libcurl gave " + ip).c_str());
                        break;
                    }
                }
                count.Report(state);
            }));
    }

    const std::string goodFour =
        std::string("MajServer: OVH= ") + kGood + "\r" + kGood + "\r" + kGood + "\r" + kGood + "\r";
    const std::string goodOne = std::string("MajServer: OVH= ") + kGood + "\r";
    auto fourDomains = [&](Server server) {
        return [&, server](benchmark::State& state) {
            const std::string host = "localhost:" + std::to_string(servers.port(server));
            ConnectionCounter count(servers, server);
            for (auto _ : state) {
                std::string r =
                    dyndesk::update::MajServer("OVH", host, "user", "secret", kDomains[0],
                                               kDomains[1], kDomains[2], kDomains[3], "127.0.0.1");
                if (r != goodFour) {
                    state.SkipWithError(("MajServer gave " + r).c_str());
                    break;
                }
            }
            count.Report(state);
        };
    };
    Configure(
        benchmark::RegisterBenchmark("MajServer4/one_connection", fourDomains(kUpdateKeepAlive)));
    Configure(
        benchmark::RegisterBenchmark("MajServer4/connection_close", fourDomains(kUpdateClose)));
    Configure(
        benchmark::RegisterBenchmark("MajServer4/four_calls_of_one", [&](benchmark::State& state) {
            const std::string host = "localhost:" + std::to_string(servers.port(kUpdateKeepAlive));
            ConnectionCounter count(servers, kUpdateKeepAlive);
            for (auto _ : state) {
                for (const char* domain : kDomains) {
                    std::string r = dyndesk::update::MajServer("OVH", host, "user", "secret",
                                                               domain, "", "", "", "127.0.0.1");
                    if (r != goodOne) {
                        state.SkipWithError(("MajServer gave " + r).c_str());
                        break;
                    }
                }
            }
            count.Report(state);
        }));

    int status = dyndesk::bench::RunBenchmarks(
        argc, argv,
        {
            {"GetIp / libcurl GET, fresh connection each, by name", "GetIp/dyndesk/localhost",
             "GetIp/libcurl/localhost"},
            {"GetIp / libcurl GET, fresh connection each, by address", "GetIp/dyndesk/127.0.0.1",
             "GetIp/libcurl/127.0.0.1"},
            {"MajServer 4 domains: one connection / Connection: close", "MajServer4/one_connection",
             "MajServer4/connection_close"},
            {"MajServer 4 domains: one connection / 4 calls of 1 domain",
             "MajServer4/one_connection", "MajServer4/four_calls_of_one"},
        });
    curl_global_cleanup();
    return status;
}
