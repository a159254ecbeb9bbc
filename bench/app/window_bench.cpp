// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The running window's cost against two floors: a window with the same controls, font, texts and
// layout that does no network, and a bare Qt Widgets window that does nothing. Private and
// resident memory after start-up and after N ticks against a loopback echo service, CPU time per
// unchanged tick against one bare TLS GET by libcurl, and the same on the system's trust store
// (its bundle followed by the test CA, as on a user's machine), also for ticks whose address
// changed (the lookup and both providers updated over TLS).
//
// Then the real cadence: the window's timer at a user's interval (1000 ms unless told), CPU per
// unchanged tick on both trust stores, beside the least OpenSSL client (window_bench_floor_child)
// making the same GET at the same interval, all four at the same time, so that the machine's load
// falls alike on each side of a ratio. And the same ticks counted in instructions under
// callgrind, which the machine's load does not move.
//
// This driver starts the loopback servers in a child process, writes a settings file for both
// providers into a temporary folder, then runs window_bench_dyndesk_child (the program's window
// with its seams), window_bench_controls_child and window_bench_bare_child (the floors) several
// times, each in a process of its own so that each one's memory is its own and each links only what
// it needs, and measures libcurl's GET in this process.
#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/process_stats.h"
#include "bench/net/curl_get.h"
#include "settings/settings_file.h"
#include "tests/support/loopback_server.h"
#include "tests/support/server_process.h"
#include "tests/support/test_pki.h"

namespace {

using dyndesk::bench::ProcessCpuSeconds;
using dyndesk::bench::WallSeconds;

constexpr const char* kEchoBody = "203.0.113.7";
// Ticks of the long run before its figures start: what the first calls make once is left out.
constexpr int kSettleTicks = 1000;

struct Options {
    int ticks = 1000;
    int intervalMs = 5;
    int runs = 3;
    int gets = 200;         // libcurl GETs per batch (two batches a run)
    int cadenceMs = 1000;   // the real cadence's interval; 0: no real-cadence run
    int cadenceTicks = 60;  // ticks measured at the real cadence
    int countedTicks = 10;  // ticks counted in instructions under callgrind; 0: not counted
    int longTicks = 10000;  // ticks of the long run, after kSettleTicks; 0: no long run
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
        else if (const char* v = value("--cadence-ms="))
            o.cadenceMs = std::max(0, std::atoi(v));
        else if (const char* v = value("--cadence-ticks="))
            o.cadenceTicks = std::max(1, std::atoi(v));
        else if (const char* v = value("--long-ticks="))
            o.longTicks = std::max(0, std::atoi(v));
        else if (const char* v = value("--counted-ticks="))
            o.countedTicks = std::max(0, std::atoi(v));
        else {
            std::fprintf(
                stderr,
                "usage: %s [--ticks=N] [--interval-ms=N] [--runs=N] [--gets=N] "
                "[--cadence-ms=N] [--cadence-ticks=N] [--counted-ticks=N] [--long-ticks=N]\n",
                argv[0]);
            std::exit(2);
        }
    }
    return o;
}

dyndesk::settings::SettingsLocation Location(const std::string& dir) {
    return {dir + "/dyndesk.ini", dir + "/dyndesk.key"};
}

using Figures = std::map<std::string, double>;

// Starts one child process, window_bench_<kind>_child beside this executable, with `env`
// ("NAME=value " pairs) before it and `args` after it; its output comes through the pipe.
FILE* StartChild(const std::string& kind, const std::string& args, const std::string& env = "") {
    auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() /
               ("window_bench_" + kind + "_child");
    return popen((env + "'" + exe.string() + "' " + args).c_str(), "r");
}

// Reads a child's "key value" lines until it ends.
Figures ReadChild(const std::string& kind, FILE* pipe) {
    Figures values;
    if (!pipe) return values;
    char key[64];
    char rest[256];
    while (std::fscanf(pipe, "%63s %255[^\n]", key, rest) == 2) {
        if (std::string(key) == "error") std::fprintf(stderr, "%s child: %s\n", kind.c_str(), rest);
        values[key] = std::atof(rest);
    }
    pclose(pipe);
    return values;
}

// The arguments of a window process.
std::string WindowArgs(const Options& o, int echoPort, int ticks, int intervalMs) {
    return "--ticks=" + std::to_string(ticks) + " --interval-ms=" + std::to_string(intervalMs) +
           " --echo-port=" + std::to_string(echoPort) + " --dir='" + o.dir + "'";
}

// The arguments of the floor client's process.
std::string FloorArgs(int echoPort, int ticks, int intervalMs, const std::string& caFile) {
    return "--ticks=" + std::to_string(ticks) + " --interval-ms=" + std::to_string(intervalMs) +
           " --echo-port=" + std::to_string(echoPort) + " --ca-file='" + caFile + "'";
}

// Runs one window process at the benchmark's short interval and reads its figures.
Figures RunChild(const std::string& kind, const Options& o, int echoPort, int ticks,
                 const std::string& env = "") {
    return ReadChild(kind, StartChild(kind, WindowArgs(o, echoPort, ticks, o.intervalMs), env));
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median over runs of one figure of one child kind.
double Figure(const std::vector<Figures>& runs, const std::string& key) {
    std::vector<double> v;
    for (const auto& r : runs)
        if (auto it = r.find(key); it != r.end()) v.push_back(it->second);
    return Median(v);
}

dyndesk::testsupport::ServerEntry Server(bool tls, std::function<std::string()> body) {
    const auto& pki = dyndesk::testsupport::TestPki::Get();
    dyndesk::testsupport::ServerEntry entry;
    entry.options.tls = tls;
    entry.options.certFile = pki.serverCert;
    entry.options.keyFile = pki.serverKey;
    entry.options.lifetime = std::chrono::minutes(15);  // far longer than a run; then it stops
    entry.respond = [body](const std::string&) {
        const std::string b = body();
        return dyndesk::testsupport::Answer{
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
            std::to_string(b.size()) + "\r\n\r\n" + b};
    };
    return entry;
}

enum Servers : std::size_t { kEcho, kUpdate, kChangingEcho };

// The real cadence: the window and the floor client on both trust stores, all four at once.
struct Cadence {
    Figures window, windowSystem, floor, floorSystem, controls;
};

Cadence RunCadence(const Options& o, int echoPort, const std::string& caFile,
                   const std::string& systemBundle) {
    const std::string windowArgs = WindowArgs(o, echoPort, o.cadenceTicks, o.cadenceMs);
    FILE* window = StartChild("dyndesk", windowArgs);
    FILE* windowSystem = StartChild("dyndesk", windowArgs, "SSL_CERT_FILE='" + systemBundle + "' ");
    FILE* floor = StartChild("floor", FloorArgs(echoPort, o.cadenceTicks, o.cadenceMs, caFile));
    FILE* floorSystem =
        StartChild("floor", FloorArgs(echoPort, o.cadenceTicks, o.cadenceMs, systemBundle));
    FILE* controls = StartChild("controls", windowArgs);
    Cadence c;
    c.window = ReadChild("dyndesk", window);
    c.windowSystem = ReadChild("dyndesk", windowSystem);
    c.floor = ReadChild("floor", floor);
    c.floorSystem = ReadChild("floor", floorSystem);
    c.controls = ReadChild("controls", controls);
    return c;
}

double At(const Figures& f, const char* key) {
    auto it = f.find(key);
    return it == f.end() ? 0.0 : it->second;
}

// One row of a table with a column for one CA and one for the system's store.
void PairRow(const char* what, double a, double b, const char* format) {
    std::printf("%-44s ", what);
    std::printf(format, a);
    std::printf(" ");
    std::printf(format, b);
    std::printf("\n");
}

double Ratio(double a, double b) {
    return b > 0 ? a / b : 0.0;
}

void PrintCadence(const Options& o, const Cadence& c) {
    std::printf(
        "\nThe real cadence: %d unchanged ticks %d ms apart; the windows and the floor "
        "client at the same time. CPU per tick interval, all threads of each process\n",
        o.cadenceTicks, o.cadenceMs);
    std::printf("%-44s %12s %12s\n", "", "one CA", "system");
    const char* us = "%12.1f";
    PairRow("dyndesk: CPU per unchanged tick (us)", At(c.window, "cpu_per_tick_us"),
            At(c.windowSystem, "cpu_per_tick_us"), us);
    const double floor = At(c.floor, "cpu_per_tick_us");
    const double floorSystem = At(c.floorSystem, "cpu_per_tick_us");
    PairRow("floor client: CPU per GET (us)", floor, floorSystem, us);
    const double idle = At(c.controls, "cpu_per_tick_us");
    PairRow("same-controls window, no network (us)", idle, idle, us);
    const double own = At(c.window, "cpu_per_tick_us") - idle;
    const double ownSystem = At(c.windowSystem, "cpu_per_tick_us") - idle;
    PairRow("dyndesk less the same-controls window (us)", own, ownSystem, us);
    PairRow("dyndesk tick / floor GET", Ratio(At(c.window, "cpu_per_tick_us"), floor),
            Ratio(At(c.windowSystem, "cpu_per_tick_us"), floorSystem), "%12.3f");
    PairRow("(dyndesk less same-controls) / floor GET", Ratio(own, floor),
            Ratio(ownSystem, floorSystem), "%12.3f");
}

// Instructions per tick, counted by callgrind: what a tick does, whatever else the machine is
// running, so that a change shows even on a loaded machine. Each child runs twice at the real
// cadence, for a few ticks and for `countedTicks` more; the difference leaves out start-up and
// exit. A window counts the ticks it ran before its figures started as well.
struct Counted {
    double window = 0, windowSystem = 0, floor = 0, floorSystem = 0, controls = 0;
};

// The "Collected : N" figure of a callgrind log, or 0.
double Collected(const std::string& log) {
    FILE* f = std::fopen(log.c_str(), "r");
    if (!f) return 0;
    char line[512];
    double n = 0;
    while (std::fgets(line, sizeof line, f))
        if (const char* at = std::strstr(line, "Collected : ")) n = std::atof(at + 12);
    std::fclose(f);
    return n;
}

double InstructionsPerTick(const Options& o, const std::string& kind, const std::string& store,
                           const std::function<std::string(int)>& args, const std::string& env) {
    constexpr int kFew = 3;
    double instructions[2] = {}, ticks[2] = {};
    for (int i = 0; i < 2; ++i) {
        const int n = kFew + i * o.countedTicks;
        const std::string log =
            o.dir + "/callgrind-" + kind + "-" + store + "-" + std::to_string(n) + ".log";
        const Figures f = ReadChild(
            kind, StartChild(kind, args(n),
                             env +
                                 "valgrind --tool=callgrind --callgrind-out-file=/dev/null "
                                 "--log-file='" +
                                 log + "' "));
        instructions[i] = Collected(log);
        ticks[i] = n + At(f, "ticks_before_start");
    }
    if (instructions[0] <= 0 || instructions[1] <= 0 || ticks[1] <= ticks[0]) return 0;
    return (instructions[1] - instructions[0]) / (ticks[1] - ticks[0]);
}

Counted CountInstructions(const Options& o, int echoPort, const std::string& caFile,
                          const std::string& systemBundle) {
    const std::string systemEnv = "SSL_CERT_FILE='" + systemBundle + "' ";
    auto window = [&](int n) { return WindowArgs(o, echoPort, n, o.cadenceMs); };
    auto floor = [&](const std::string& bundle) {
        return [&, bundle](int n) { return FloorArgs(echoPort, n, o.cadenceMs, bundle); };
    };
    Counted c;
    std::thread runs[] = {
        std::thread([&] { c.window = InstructionsPerTick(o, "dyndesk", "ca", window, ""); }),
        std::thread([&] {
            c.windowSystem = InstructionsPerTick(o, "dyndesk", "system", window, systemEnv);
        }),
        std::thread([&] { c.floor = InstructionsPerTick(o, "floor", "ca", floor(caFile), ""); }),
        std::thread([&] {
            c.floorSystem =
                InstructionsPerTick(o, "floor", "system", floor(systemBundle), systemEnv);
        }),
        std::thread([&] { c.controls = InstructionsPerTick(o, "controls", "ca", window, ""); }),
    };
    for (auto& t : runs) t.join();
    return c;
}

void PrintCounted(const Options& o, const Counted& c) {
    std::printf(
        "\nInstructions per unchanged tick (callgrind, %d ticks %d ms apart), all threads\n",
        o.countedTicks, o.cadenceMs);
    std::printf("%-44s %12s %12s\n", "", "one CA", "system");
    PairRow("dyndesk", c.window, c.windowSystem, "%12.0f");
    PairRow("floor client", c.floor, c.floorSystem, "%12.0f");
    PairRow("same-controls window, no network", c.controls, c.controls, "%12.0f");
    PairRow("(dyndesk less same-controls) / floor", Ratio(c.window - c.controls, c.floor),
            Ratio(c.windowSystem - c.controls, c.floorSystem), "%12.3f");
}

// The long run: one window at the short interval for `longTicks` unchanged ticks after
// kSettleTicks, and how much its memory grew over them.
void PrintLongRun(const Options& o, const Figures& f) {
    std::printf("\nThe long run: %d unchanged ticks %d ms apart, after %d ticks of settling\n",
                o.longTicks, o.intervalMs, kSettleTicks);
    auto growth = [&](const char* what, const char* key) {
        std::printf("%-56s %12.0f\n", what,
                    At(f, (std::string(key) + "_end").c_str()) -
                        At(f, (std::string(key) + "_start").c_str()));
    };
    growth("growth of private memory (KiB)", "private");
    growth("growth of anonymous resident memory (KiB)", "anon");
    growth("growth of the heap in use (KiB)", "heap_used");
    growth("growth of the heap malloc holds (KiB)", "heap_held");
    growth("log lines added", "lines");
}

int RunDriver(Options o) {
    const auto& pki = dyndesk::testsupport::TestPki::Get();
    const std::string& systemBundle = dyndesk::testsupport::SystemBundleWithTestCa();
    if (systemBundle.empty()) {
        std::fprintf(stderr, "no /etc/ssl/certs/ca-certificates.crt\n");
        return 1;
    }
    // Fork the servers before anything starts a thread: the echo service over TLS, one update
    // server over TLS for both providers, and an echo service whose address changes at every
    // request.
    auto changing = std::make_shared<int>(0);
    dyndesk::testsupport::ServerProcess servers(
        {Server(true, [] { return std::string(kEchoBody); }),
         Server(true, [] { return std::string("good ") + kEchoBody; }), Server(true, [changing] {
             return std::string(++*changing % 2 ? "203.0.113.8" : "203.0.113.9");
         })});
    dyndesk::testsupport::TrustTestCa trust;  // inherited by the children
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    std::string dir = (std::filesystem::temp_directory_path() / "dyndesk-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    o.dir = dir;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);  // a private folder, as the toolkit wants one
    try {
        for (const char* provider : {"OVH", "EURODNS"})
            dyndesk::settings::WriteServerConf(
                Location(dir), provider,
                {"https://localhost:" + std::to_string(servers.port(kUpdate)), "user", "secret",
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
    const std::string url =
        "https://localhost:" + std::to_string(servers.port(kEcho)) + "/utils/getip.php";
    std::vector<double> getCpu, getWall, systemGetCpu;
    auto curlBatch = [&](const std::string& caFile, int gets, std::vector<double>& cpuOut,
                         std::vector<double>* wallOut) {
        double cpu = ProcessCpuSeconds(), wall = WallSeconds();
        for (int i = 0; i < gets; ++i) {
            std::string body = dyndesk::bench::CurlGet(url, caFile, pki.emptyCertDir);
            if (body != kEchoBody) {
                std::fprintf(stderr, "libcurl: %s\n", body.c_str());
                return false;
            }
        }
        cpuOut.push_back((ProcessCpuSeconds() - cpu) * 1e6 / gets);
        if (wallOut) wallOut->push_back((WallSeconds() - wall) * 1e6 / gets);
        return true;
    };

    // A page of a library counts as private to a process while no other process maps it, so
    // that a window measured alone would seem to own all of Qt. A companion window that ticks
    // once a second maps the same libraries for the whole run, as the desktop's other programs
    // do on a user's machine. It runs from a copy of the controls window's executable: sharing
    // that file's pages would hide the controls floor's own code, which the measured dyndesk
    // window, alone with its executable as on a user's machine, pays in full.
    const pid_t companion = fork();
    if (companion == 0) {
        const std::string exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                 "window_bench_companion")
                                    .string();
        execl(exe.c_str(), exe.c_str(), "--ticks=1000000", "--interval-ms=1000",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    struct StopCompanion {
        pid_t pid;
        ~StopCompanion() {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    } stopCompanion{companion};
    sleep(1);  // its libraries mapped

    const std::string systemEnv = "SSL_CERT_FILE='" + systemBundle + "' ";
    const int changedTicks = std::max(1, o.ticks / 5);
    std::vector<Figures> window, windowSystem, changed, changedSystem, controls, bare, floor;
    bool curlOk = true;
    for (int run = 0; run < o.runs && curlOk; ++run) {
        const int echo = servers.port(kEcho), changes = servers.port(kChangingEcho);
        window.push_back(RunChild("dyndesk", o, echo, o.ticks));
        curlOk = curlBatch(pki.caFile, o.gets, getCpu, &getWall);
        windowSystem.push_back(RunChild("dyndesk", o, echo, o.ticks, systemEnv));
        curlOk = curlOk && curlBatch(systemBundle, std::max(1, o.gets / 8), systemGetCpu, nullptr);
        controls.push_back(RunChild("controls", o, echo, o.ticks));
        changed.push_back(RunChild("dyndesk", o, changes, changedTicks));
        changedSystem.push_back(RunChild("dyndesk", o, changes, changedTicks, systemEnv));
        bare.push_back(RunChild("bare", o, echo, o.ticks));
        // The floor client alone, for its own private memory: after a few calls against that of
        // the same process before its client context is made.
        floor.push_back(
            ReadChild("floor", StartChild("floor", FloorArgs(echo, 20, o.intervalMs, pki.caFile))));
        curlOk = curlOk && curlBatch(pki.caFile, o.gets, getCpu, &getWall);
    }
    Cadence cadence;
    if (o.cadenceMs > 0 && curlOk)
        cadence = RunCadence(o, servers.port(kEcho), pki.caFile, systemBundle);
    Figures longRun;
    if (o.longTicks > 0 && curlOk)
        longRun = ReadChild(
            "dyndesk",
            StartChild("dyndesk", WindowArgs(o, servers.port(kEcho), o.longTicks, o.intervalMs) +
                                      " --settle-ticks=" + std::to_string(kSettleTicks)));
    Counted counted;
    if (o.cadenceMs > 0 && o.countedTicks > 0 && curlOk)
        counted = CountInstructions(o, servers.port(kEcho), pki.caFile, systemBundle);
    curl_global_cleanup();
    std::filesystem::remove_all(dir);
    if (!curlOk) return 1;

    for (const auto* runs :
         {&window, &windowSystem, &changed, &changedSystem, &controls, &bare, &floor})
        for (const auto& r : *runs)
            if (r.find("rss_end") == r.end()) {
                std::fprintf(stderr, "a child gave no figures\n");
                return 1;
            }

    std::printf(
        "Window benchmark: %d ticks %d ms apart after start-up (%d for the changing address), "
        "median of %d runs, each window in a process of its own (QT_QPA_PLATFORM=%s)\n"
        "one CA: the test CA alone; system: %s followed by the test CA\n\n",
        o.ticks, o.intervalMs, changedTicks, o.runs, std::getenv("QT_QPA_PLATFORM"),
        "/etc/ssl/certs/ca-certificates.crt");
    const std::vector<std::pair<const char*, const std::vector<Figures>*>> columns{
        {"dyndesk", &window},
        {"dyndesk sys", &windowSystem},
        {"controls", &controls},
        {"bare", &bare}};
    std::printf("%-40s", "");
    for (const auto& c : columns) std::printf(" %12s", c.first);
    std::printf(" %9s %9s\n", "/controls", "/bare");
    auto row = [&](const char* what, auto figure) {
        std::printf("%-40s", what);
        for (const auto& c : columns) std::printf(" %12.0f", figure(*c.second));
        const double a = figure(window), f = figure(controls), b = figure(bare);
        std::printf(" %9.3f %9.3f\n", f > 0 ? a / f : 0.0, b > 0 ? a / b : 0.0);
    };
    auto key = [](const char* k) {
        return [k](const std::vector<Figures>& runs) { return Figure(runs, k); };
    };
    auto differ = [](const char* a, const char* b) {
        return [a, b](const std::vector<Figures>& runs) {
            std::vector<double> v;
            for (const auto& r : runs) v.push_back(r.at(a) - r.at(b));
            return Median(v);
        };
    };
    row("private after start-up (KiB)", key("private_start"));
    row("private after the ticks (KiB)", key("private_end"));
    row("resident after start-up (KiB)", key("rss_start"));
    row("resident after the ticks (KiB)", key("rss_end"));
    row("  anonymous part after the ticks (KiB)", key("anon_end"));
    row("  mapped files and shared (KiB)", differ("rss_end", "anon_end"));
    row("growth of private over the ticks (KiB)", differ("private_end", "private_start"));
    row("  growth of the heap in use (KiB)", differ("heap_used_end", "heap_used_start"));
    row("  growth of the heap malloc holds (KiB)", differ("heap_held_end", "heap_held_start"));
    row("growth of resident over the ticks (KiB)", differ("rss_end", "rss_start"));
    row("log lines after the ticks", key("lines_end"));
    row("CPU per tick (us)", key("cpu_per_tick_us"));
    row("wall per tick (us)", key("wall_per_tick_us"));

    const double cpuTick = Figure(window, "cpu_per_tick_us");
    const double cpuTickSystem = Figure(windowSystem, "cpu_per_tick_us");
    const double cpuChanged = Figure(changed, "cpu_per_tick_us");
    const double cpuChangedSystem = Figure(changedSystem, "cpu_per_tick_us");
    const double cpuGet = Median(getCpu);
    std::printf("\n%-56s %12.1f\n", "CPU per changed tick, one CA (us)", cpuChanged);
    std::printf("%-56s %12.1f\n", "CPU per changed tick, system (us)", cpuChangedSystem);
    std::printf("%-56s %12.1f\n", "libcurl TLS GET, fresh handle, one CA: CPU (us)", cpuGet);
    std::printf("%-56s %12.1f\n", "libcurl TLS GET, fresh handle, one CA: wall (us)",
                Median(getWall));
    std::printf("%-56s %12.1f\n", "libcurl TLS GET, fresh handle, system: CPU (us)",
                Median(systemGetCpu));
    std::printf("\n%-56s %12.3f\n", "CPU per unchanged tick: system / one CA",
                cpuTickSystem / cpuTick);
    std::printf("%-56s %12.3f\n", "CPU per changed tick: system / one CA",
                cpuChanged > 0 ? cpuChangedSystem / cpuChanged : 0.0);
    std::printf("%-56s %12.3f\n", "CPU per unchanged tick, one CA / libcurl GET, one CA",
                cpuTick / cpuGet);
    std::printf("%-56s %12.3f\n", "private memory after the ticks / controls floor",
                Figure(window, "private_end") / Figure(controls, "private_end"));
    const double floorCost = Figure(floor, "private_end") - Figure(floor, "private_start");
    std::printf("%-56s %12.0f\n", "floor client's private OpenSSL cost, one CA (KiB)", floorCost);
    std::printf("%-56s %12.3f\n", "private memory / (controls floor + floor client's cost)",
                Figure(window, "private_end") / (Figure(controls, "private_end") + floorCost));
    if (o.longTicks > 0) PrintLongRun(o, longRun);
    if (o.cadenceMs > 0) PrintCadence(o, cadence);
    if (o.cadenceMs > 0 && o.countedTicks > 0) PrintCounted(o, counted);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunDriver(Parse(argc, argv));
}
