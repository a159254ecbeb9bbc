// The running window's cost against a bare Qt Widgets window that does nothing (the floor):
// resident memory after start-up and after N ticks against a loopback echo service, and CPU
// time per unchanged tick against one bare TLS GET by libcurl.
//
// This driver starts the loopback servers in a child process, writes a settings file for both
// providers into a temporary folder, then runs window_bench_dyndesk_child (the program's window
// with its seams) and window_bench_bare_child (the floor) several times, each in a process of
// its own so that each one's memory is its own and each links only what it needs, and measures
// libcurl's GET in this process.
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/app/process_stats.h"
#include "bench/net/curl_get.h"
#include "settings/settings_file.h"
#include "tests/support/loopback_server.h"
#include "tests/support/server_process.h"

namespace {

using dyndesk::bench::ProcessCpuSeconds;
using dyndesk::bench::WallSeconds;

constexpr const char* kEchoBody = "203.0.113.7";

struct Options {
    int ticks = 1000;
    int intervalMs = 5;
    int runs = 3;
    int gets = 200;  // libcurl GETs per batch (two batches a run)
    int echoPort = 0;
    std::string dir;
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* key) -> const char* {
            std::size_t n = std::char_traits<char>::length(key);
            return a.compare(0, n, key) == 0 ? a.c_str() + n : nullptr;
        };
        if (const char* v = value("--ticks="))
            o.ticks = std::max(1, std::atoi(v));
        else if (const char* v = value("--interval-ms="))
            o.intervalMs = std::max(1, std::atoi(v));
        else if (const char* v = value("--runs="))
            o.runs = std::max(1, std::atoi(v));
        else if (const char* v = value("--gets="))
            o.gets = std::max(1, std::atoi(v));
        else {
            std::fprintf(stderr, "usage: %s [--ticks=N] [--interval-ms=N] [--runs=N] [--gets=N]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return o;
}

dyndesk::settings::SettingsLocation Location(const std::string& dir) {
    return {dir + "/dyndesk.ini", dir + "/dyndesk.key"};
}

// Runs one window process, window_bench_<kind>_child beside this executable, and reads its
// "key value" lines.
std::map<std::string, double> RunChild(const std::string& kind, const Options& o) {
    auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() /
               ("window_bench_" + kind + "_child");
    std::string command = "'" + exe.string() + "' --ticks=" + std::to_string(o.ticks) +
                          " --interval-ms=" + std::to_string(o.intervalMs) +
                          " --echo-port=" + std::to_string(o.echoPort) + " --dir='" + o.dir + "'";
    std::map<std::string, double> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return values;
    char key[64];
    char rest[256];
    while (std::fscanf(pipe, "%63s %255[^\n]", key, rest) == 2) {
        if (std::string(key) == "error")
            std::fprintf(stderr, "%s window: %s\n", kind.c_str(), rest);
        values[key] = std::atof(rest);
    }
    pclose(pipe);
    return values;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median over runs of one figure of one child kind.
double Figure(const std::vector<std::map<std::string, double>>& runs, const std::string& key) {
    std::vector<double> v;
    for (const auto& r : runs)
        if (auto it = r.find(key); it != r.end()) v.push_back(it->second);
    return Median(v);
}

dyndesk::testsupport::ServerEntry Server(bool tls, std::string body) {
    const auto& pki = dyndesk::testsupport::TestPki::Get();
    dyndesk::testsupport::ServerEntry entry;
    entry.options.tls = tls;
    entry.options.certFile = pki.serverCert;
    entry.options.keyFile = pki.serverKey;
    entry.options.lifetime = std::chrono::minutes(15);  // far longer than a run; then it stops
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
    entry.respond = [reply](const std::string&) { return dyndesk::testsupport::Answer{reply}; };
    return entry;
}

int RunDriver(Options o) {
    const auto& pki = dyndesk::testsupport::TestPki::Get();
    // Fork the servers before anything starts a thread: the echo service over TLS and one
    // plain update server for both providers.
    dyndesk::testsupport::ServerProcess servers(
        {Server(true, kEchoBody), Server(false, std::string("good ") + kEchoBody)});
    dyndesk::testsupport::TrustTestCa trust;  // inherited by the children
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    std::string dir = (std::filesystem::temp_directory_path() / "dyndesk-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    o.dir = dir;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);  // a private folder, as the toolkit wants one
    o.echoPort = servers.port(0);
    try {
        for (const char* provider : {"OVH", "EURODNS"})
            dyndesk::settings::WriteServerConf(
                Location(dir), provider,
                {"http://127.0.0.1:" + std::to_string(servers.port(1)), "user", "secret",
                 "home.example.org", "", "", ""});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "settings: %s\n", e.what());
        std::filesystem::remove_all(dir);
        return 1;
    }

    // One bare TLS GET by libcurl, a fresh handle each: CPU and wall per GET over a batch. A
    // batch runs after each window process, so that the load of the machine falls alike on
    // both sides of the ratio.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string url = "https://localhost:" + std::to_string(o.echoPort) + "/utils/getip.php";
    std::vector<double> getCpu, getWall;
    auto curlBatch = [&] {
        double cpu = ProcessCpuSeconds(), wall = WallSeconds();
        for (int i = 0; i < o.gets; ++i) {
            std::string body = dyndesk::bench::CurlGet(url, pki.caFile, pki.emptyCertDir);
            if (body != kEchoBody) {
                std::fprintf(stderr, "libcurl: %s\n", body.c_str());
                return false;
            }
        }
        getCpu.push_back((ProcessCpuSeconds() - cpu) * 1e6 / o.gets);
        getWall.push_back((WallSeconds() - wall) * 1e6 / o.gets);
        return true;
    };

    std::vector<std::map<std::string, double>> window, bare;
    bool curlOk = true;
    for (int run = 0; run < o.runs && curlOk; ++run) {
        window.push_back(RunChild("dyndesk", o));
        curlOk = curlBatch();
        bare.push_back(RunChild("bare", o));
        curlOk = curlOk && curlBatch();
    }
    curl_global_cleanup();
    std::filesystem::remove_all(dir);
    if (!curlOk) return 1;

    for (const auto* runs : {&window, &bare})
        for (const auto& r : *runs)
            if (r.find("rss_end") == r.end()) {
                std::fprintf(stderr, "a child gave no figures\n");
                return 1;
            }

    auto row = [](const char* what, double a, double b, bool ratio) {
        if (ratio)
            std::printf("%-44s %12.0f %12.0f %9.3f\n", what, a, b, b > 0 ? a / b : 0.0);
        else
            std::printf("%-44s %12.0f %12.0f\n", what, a, b);
    };
    std::printf(
        "Window benchmark: %d ticks %d ms apart after start-up, median of %d runs, "
        "each window in a process of its own (QT_QPA_PLATFORM=%s)\n\n",
        o.ticks, o.intervalMs, o.runs, std::getenv("QT_QPA_PLATFORM"));
    std::printf("%-44s %12s %12s %9s\n", "", "dyndesk", "bare window", "ratio");
    row("resident after start-up (KiB)", Figure(window, "rss_start"), Figure(bare, "rss_start"),
        true);
    row("resident after the ticks (KiB)", Figure(window, "rss_end"), Figure(bare, "rss_end"), true);
    row("  anonymous part after start-up (KiB)", Figure(window, "anon_start"),
        Figure(bare, "anon_start"), true);
    row("  anonymous part after the ticks (KiB)", Figure(window, "anon_end"),
        Figure(bare, "anon_end"), true);
    auto fileBacked = [](const std::vector<std::map<std::string, double>>& runs) {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(r.at("rss_end") - r.at("anon_end"));
        return Median(v);
    };
    row("  mapped files and shared after the ticks (KiB)", fileBacked(window), fileBacked(bare),
        true);
    std::vector<double> wGrowth, bGrowth;
    for (const auto& r : window) wGrowth.push_back(r.at("rss_end") - r.at("rss_start"));
    for (const auto& r : bare) bGrowth.push_back(r.at("rss_end") - r.at("rss_start"));
    row("growth of resident over the ticks (KiB)", Median(wGrowth), Median(bGrowth), false);
    row("log lines at start-up", Figure(window, "lines_start"), 0, false);
    row("log lines after the ticks", Figure(window, "lines_end"), 0, false);
    row("ticks run before the start-up figure", Figure(window, "ticks_before_start"),
        Figure(bare, "ticks_before_start"), false);
    std::printf("%-44s %12.1f %12.1f\n", "CPU per tick (us)", Figure(window, "cpu_per_tick_us"),
                Figure(bare, "cpu_per_tick_us"));
    std::printf("%-44s %12.1f %12.1f\n", "wall per tick (us)", Figure(window, "wall_per_tick_us"),
                Figure(bare, "wall_per_tick_us"));
    double cpuGet = Median(getCpu);
    std::printf("\n%-44s %12.1f\n", "libcurl TLS GET, fresh handle: CPU (us)", cpuGet);
    std::printf("%-44s %12.1f\n", "libcurl TLS GET, fresh handle: wall (us)", Median(getWall));
    double cpuTick = Figure(window, "cpu_per_tick_us");
    std::printf("%-44s %12.3f\n", "CPU per unchanged tick / libcurl GET", cpuTick / cpuGet);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunDriver(Parse(argc, argv));
}
