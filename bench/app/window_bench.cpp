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
// valgrind, which the machine's load does not move.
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
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/child_figures.h"
#include "bench/app/child_options.h"
#include "bench/app/process_stats.h"
#include "bench/net/curl_get.h"
#include "bench/net/ratio_reporter.h"
#include "settings/settings_file.h"
#include "tests/support/loopback_server.h"
#include "tests/support/server_process.h"
#include "tests/support/test_pki.h"

namespace {

using dyndesk::bench::ProcessCpuSeconds;
using dyndesk::bench::Ratio;
using dyndesk::bench::WallSeconds;
namespace figure = dyndesk::bench::figure;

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
    int countedTicks = 10;  // ticks counted in instructions under valgrind; 0: not counted
    int longTicks = 10000;  // ticks of the long run, after kSettleTicks; 0: no long run
    int landlockAbi = -1;   // the network service's highest Landlock ABI; -1: the kernel's
    std::string dir;
    std::string baselineDir;  // an earlier build's window children, counted beside these
};

// The driver's "--key=N" options: the field each one sets and the least value it takes.
struct IntOption {
    const char* key;
    int Options::*field;
    int least;
};
constexpr IntOption kIntOptions[] = {
    {"--ticks=", &Options::ticks, 1},
    {"--interval-ms=", &Options::intervalMs, 1},
    {"--runs=", &Options::runs, 1},
    {"--gets=", &Options::gets, 1},
    {"--cadence-ms=", &Options::cadenceMs, 0},
    {"--cadence-ticks=", &Options::cadenceTicks, 1},
    {"--long-ticks=", &Options::longTicks, 0},
    {"--counted-ticks=", &Options::countedTicks, 0},
    {"--landlock-abi=", &Options::landlockAbi, 0},
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const IntOption* known = nullptr;
        for (const IntOption& option : kIntOptions)
            if (const char* v = dyndesk::bench::OptionValue(a, option.key)) {
                o.*option.field = std::max(option.least, std::atoi(v));
                known = &option;
            }
        if (known) continue;
        if (const char* v = dyndesk::bench::OptionValue(a, "--baseline-dir=")) {
            o.baselineDir = v;
            continue;
        }
        std::fprintf(stderr,
                     "usage: %s [--ticks=N] [--interval-ms=N] [--runs=N] [--gets=N] "
                     "[--cadence-ms=N] [--cadence-ticks=N] [--counted-ticks=N] [--long-ticks=N] "
                     "[--landlock-abi=N] [--baseline-dir=DIR]\n",
                     argv[0]);
        std::exit(2);
    }
    return o;
}

dyndesk::settings::SettingsLocation Location(const std::string& dir) {
    return {dir + "/dyndesk.ini", dir + "/dyndesk.key"};
}

using Figures = std::map<std::string, double>;

// A child's executable: window_bench_<kind>_child in `dir`, or beside this executable.
std::string ChildExe(const std::string& kind, const std::string& dir = "") {
    const std::filesystem::path at =
        dir.empty() ? std::filesystem::read_symlink("/proc/self/exe").parent_path()
                    : std::filesystem::path(dir);
    return (at / ("window_bench_" + kind + "_child")).string();
}

// Starts one child process, `exe`, with `env` ("NAME=value " pairs, or a command that runs it)
// before it and `args` after it; its output comes through the pipe.
FILE* StartExe(const std::string& exe, const std::string& args, const std::string& env) {
    return popen((env + "'" + exe + "' " + args).c_str(), "r");
}

// Starts window_bench_<kind>_child beside this executable.
FILE* StartChild(const std::string& kind, const std::string& args, const std::string& env = "") {
    return StartExe(ChildExe(kind), args, env);
}

// A child that failed or left out a figure of its kind; the run stops with this text.
struct ChildFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The instructions that valgrind counted in one process of a child's, by its id.
std::string InstructionsOfPid(long pid) {
    return std::string(figure::kInstructions) + "_" + std::to_string(pid);
}

// A count as valgrind prints it, "872,149": its digits, the commas left out.
double CountOf(const char* text) {
    std::string digits;
    for (; *text == ' '; ++text) {
    }
    for (; std::isdigit(static_cast<unsigned char>(*text)) || *text == ','; ++text)
        if (*text != ',') digits += *text;
    return std::atof(digits.c_str());
}

// A line of valgrind's, "==<pid>== ...", when a child runs under lackey with its log on the
// child's output: the instructions counted in that process, and the sum over the child's
// processes. Its warnings go on to standard error.
void ReadValgrindLine(const std::string& line, Figures& values) {
    constexpr std::string_view kCount = "guest instrs:";
    if (const std::size_t at = line.find(kCount); at != std::string::npos) {
        const double n = CountOf(line.c_str() + at + kCount.size());
        values[InstructionsOfPid(std::atol(line.c_str() + 2))] = n;
        values[figure::kInstructions] += n;
    } else if (line.find("WARNING") != std::string::npos ||
               line.find("unhandled") != std::string::npos) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// The dyndesk window's count per process (child_figures.h's parts), by the ids it printed.
void CountPerPart(const std::string& kind, Figures& values) {
    for (const char* part : figure::kParts) {
        const auto pid = static_cast<long>(values[figure::PartKey(part, figure::kPid)]);
        const auto n = values.find(InstructionsOfPid(pid));
        if (n == values.end()) throw ChildFailed(kind + " child: no count of the " + part);
        values[figure::PartKey(part, figure::kInstructions)] = n->second;
    }
}

// Reads a child's "key value" lines until it ends. A child that reports an error, or lacks one
// of the figures that its kind prints (child_figures.h), fails the run with what it said or the
// missing key's name. The dyndesk window prints each of its processes' figures as well; under
// valgrind each one's count is there too.
Figures ReadChild(const std::string& kind, FILE* pipe) {
    if (!pipe) throw ChildFailed(kind + " child: not started");
    Figures values;
    std::string error;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.rfind("==", 0) == 0) {
            ReadValgrindLine(line, values);
            continue;
        }
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space);
        if (key == figure::kError) error = line.substr(space + 1);
        values[key] = std::atof(line.c_str() + space + 1);
    }
    pclose(pipe);
    if (!error.empty()) throw ChildFailed(kind + " child: " + error);
    const auto check = [&](const auto& keys) {
        for (const auto& k : keys)
            if (!values.contains(k))
                throw ChildFailed(kind + " child: no figure " + std::string(k));
    };
    if (kind == "floor") {
        check(figure::kFloorKeys);
        return values;
    }
    check(figure::kWindowKeys);
    // The earlier build's window prints its processes' ids as this one does; its other figures
    // are not asked of it, since an older build may lack some.
    if (kind == "baseline" && values.contains(figure::kInstructions)) CountPerPart(kind, values);
    if (kind != "dyndesk") return values;
    std::vector<std::string> partKeys;
    for (const char* part : figure::kParts)
        for (const char* k : figure::kPartKeys) partKeys.push_back(figure::PartKey(part, k));
    partKeys.emplace_back(figure::kPrivateOfGroup);
    check(partKeys);
    if (values.contains(figure::kInstructions)) CountPerPart(kind, values);
    return values;
}

// One figure of a child's, which ReadChild made sure is there.
double At(const Figures& f, const char* key) {
    const auto it = f.find(key);
    if (it == f.end()) throw ChildFailed(std::string("no figure ") + key);
    return it->second;
}

// The arguments of a window process.
std::string WindowArgs(const Options& o, int echoPort, int ticks, int intervalMs) {
    return "--ticks=" + std::to_string(ticks) + " --interval-ms=" + std::to_string(intervalMs) +
           " --echo-port=" + std::to_string(echoPort) + " --dir='" + o.dir + "'" +
           (o.landlockAbi >= 0 ? " --landlock-abi=" + std::to_string(o.landlockAbi) : "");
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

// The options as the earlier build's window (--baseline-dir) takes them: without those it does
// not know.
Options ForEarlierBuild(const Options& o) {
    Options before = o;
    before.landlockAbi = -1;
    return before;
}

// The same of the earlier build's dyndesk window.
Figures RunBaseline(const Options& o, int echoPort, int ticks, const std::string& env = "") {
    const Options before = ForEarlierBuild(o);
    return ReadChild("baseline", StartExe(ChildExe("dyndesk", o.baselineDir),
                                          WindowArgs(before, echoPort, ticks, o.intervalMs), env));
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median over runs of one figure of one child kind.
double Figure(const std::vector<Figures>& runs, const char* key) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(At(r, key));
    return Median(v);
}

// The median over runs of the difference of two figures of one child kind.
double Difference(const std::vector<Figures>& runs, const char* a, const char* b) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(At(r, a) - At(r, b));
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

// One row of a table with a column for one CA and one for the system's store.
void PairRow(const char* what, double a, double b, const char* format) {
    std::printf("%-44s ", what);
    std::printf(format, a);
    std::printf(" ");
    std::printf(format, b);
    std::printf("\n");
}

void PrintCadence(const Options& o, const Cadence& c) {
    std::printf(
        "\nThe real cadence: %d unchanged ticks %d ms apart; the windows and the floor "
        "client at the same time. CPU per tick interval, all threads of each process; dyndesk's "
        "is its window's, its spawner's and its service's together\n",
        o.cadenceTicks, o.cadenceMs);
    std::printf("%-44s %12s %12s\n", "", "one CA", "system");
    const char* us = "%12.1f";
    PairRow("dyndesk: CPU per unchanged tick (us)", At(c.window, figure::kCpuPerTickUs),
            At(c.windowSystem, figure::kCpuPerTickUs), us);
    for (const char* part : figure::kParts) {
        const std::string key = figure::PartKey(part, figure::kCpuPerTickUs);
        PairRow(("  " + std::string(part)).c_str(), At(c.window, key.c_str()),
                At(c.windowSystem, key.c_str()), us);
    }
    const double floor = At(c.floor, figure::kCpuPerTickUs);
    const double floorSystem = At(c.floorSystem, figure::kCpuPerTickUs);
    PairRow("floor client: CPU per GET (us)", floor, floorSystem, us);
    const double idle = At(c.controls, figure::kCpuPerTickUs);
    PairRow("same-controls window, no network (us)", idle, idle, us);
    const double own = At(c.window, figure::kCpuPerTickUs) - idle;
    const double ownSystem = At(c.windowSystem, figure::kCpuPerTickUs) - idle;
    PairRow("dyndesk less the same-controls window (us)", own, ownSystem, us);
    PairRow("dyndesk tick / floor GET", Ratio(At(c.window, figure::kCpuPerTickUs), floor),
            Ratio(At(c.windowSystem, figure::kCpuPerTickUs), floorSystem), "%12.3f");
    PairRow("(dyndesk less same-controls) / floor GET", Ratio(own, floor),
            Ratio(ownSystem, floorSystem), "%12.3f");
}

// Instructions per tick, counted by valgrind's lackey: what a tick does, whatever else the machine
// is running, so that a change shows even on a loaded machine. Each child runs twice at the real
// cadence, for a few ticks and for `countedTicks` more; the difference leaves out start-up and
// exit. A window counts the ticks it ran before its figures started as well. Valgrind follows
// the dyndesk window's forks, its spawner and service, which are the same executable; each
// process's count comes on the child's output (a log file would meet the service's file-size
// limit, and the service can open no file to write), and they are summed. Lackey, not callgrind:
// callgrind writes its profile to a file at exit and, refused that, ends without its count; lackey
// prints the count in its log and opens nothing. Both count the guest's instructions.
struct Counted {
    // Per tick: kInstructions over all of a child's processes, and for the dyndesk window each
    // process's own (PartKey(part, kInstructions)).
    Figures window, windowSystem, floor, floorSystem, controls;
    // The dyndesk window of an earlier build (--baseline-dir), when asked for.
    Figures baseline, baselineSystem;
};

// The figures that a child's two counted runs differ by, per tick.
std::vector<std::string> CountedKeys(const std::string& kind) {
    std::vector<std::string> keys{figure::kInstructions};
    if (kind == "dyndesk" || kind == "baseline")
        for (const char* part : figure::kParts)
            keys.push_back(figure::PartKey(part, figure::kInstructions));
    return keys;
}

Figures InstructionsPerTick(const Options& o, const std::string& kind, const std::string& exe,
                            const std::function<std::string(int)>& args, const std::string& env) {
    constexpr int kFew = 3;
    Figures counts[2];
    double ticks[2] = {};
    for (int i = 0; i < 2; ++i) {
        const int n = kFew + i * o.countedTicks;
        counts[i] =
            ReadChild(kind, StartExe(exe, args(n), env + "valgrind --tool=lackey --log-fd=1 "));
        if (!counts[i].contains(figure::kInstructions))
            throw ChildFailed(kind + " child: no count from valgrind");
        // The floor client makes no ticks before its figures start.
        ticks[i] = n + (kind == "floor" ? 0 : At(counts[i], figure::kTicksBeforeStart));
    }
    Figures perTick;
    if (ticks[1] <= ticks[0]) throw ChildFailed(kind + " child: no counted ticks");
    for (const std::string& key : CountedKeys(kind))
        perTick[key] =
            (At(counts[1], key.c_str()) - At(counts[0], key.c_str())) / (ticks[1] - ticks[0]);
    return perTick;
}

Counted CountInstructions(const Options& o, int echoPort, const std::string& caFile,
                          const std::string& systemBundle) {
    const std::string systemEnv = "SSL_CERT_FILE='" + systemBundle + "' ";
    auto window = [&](int n) { return WindowArgs(o, echoPort, n, o.cadenceMs); };
    const Options before = ForEarlierBuild(o);
    auto baseline = [&](int n) { return WindowArgs(before, echoPort, n, o.cadenceMs); };
    auto floor = [&](const std::string& bundle) {
        return [&, bundle](int n) { return FloorArgs(echoPort, n, o.cadenceMs, bundle); };
    };
    const std::string dyndesk = ChildExe("dyndesk");
    Counted c;
    std::vector<std::function<void()>> jobs{
        [&] { c.window = InstructionsPerTick(o, "dyndesk", dyndesk, window, ""); },
        [&] { c.windowSystem = InstructionsPerTick(o, "dyndesk", dyndesk, window, systemEnv); },
        [&] { c.floor = InstructionsPerTick(o, "floor", ChildExe("floor"), floor(caFile), ""); },
        [&] {
            c.floorSystem =
                InstructionsPerTick(o, "floor", ChildExe("floor"), floor(systemBundle), systemEnv);
        },
        [&] { c.controls = InstructionsPerTick(o, "controls", ChildExe("controls"), window, ""); }};
    const std::string earlier = ChildExe("dyndesk", o.baselineDir);
    if (!o.baselineDir.empty()) {
        jobs.emplace_back(
            [&] { c.baseline = InstructionsPerTick(o, "baseline", earlier, baseline, ""); });
        jobs.emplace_back([&] {
            c.baselineSystem = InstructionsPerTick(o, "baseline", earlier, baseline, systemEnv);
        });
    }
    // All at once; the first that failed fails the run once all have ended.
    std::vector<std::string> errors(jobs.size());
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        runs.emplace_back([&, i] {
            try {
                jobs[i]();
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    for (auto& t : runs) t.join();
    for (const std::string& e : errors)
        if (!e.empty()) throw ChildFailed(e);
    return c;
}

void PrintCounted(const Options& o, const Counted& c) {
    using figure::kInstructions;
    using figure::PartKey;
    std::printf("\nInstructions per unchanged tick (valgrind, %d ticks %d ms apart), all threads\n",
                o.countedTicks, o.cadenceMs);
    std::printf("%-44s %12s %12s\n", "", "one CA", "system");
    const char* n = "%12.0f";
    PairRow("dyndesk, its three processes together", At(c.window, kInstructions),
            At(c.windowSystem, kInstructions), n);
    for (const char* part : figure::kParts) {
        const std::string key = PartKey(part, kInstructions);
        PairRow(("  " + std::string(part)).c_str(), At(c.window, key.c_str()),
                At(c.windowSystem, key.c_str()), n);
    }
    if (!o.baselineDir.empty()) {
        PairRow("earlier build's window (--baseline-dir)", At(c.baseline, kInstructions),
                At(c.baselineSystem, kInstructions), n);
        PairRow("dyndesk / earlier build's window",
                Ratio(At(c.window, kInstructions), At(c.baseline, kInstructions)),
                Ratio(At(c.windowSystem, kInstructions), At(c.baselineSystem, kInstructions)),
                "%12.3f");
        // Process by process: the window's own count moves with the machine's load (its timers
        // and events), the service's does not.
        for (const char* part : figure::kParts) {
            const std::string key = PartKey(part, kInstructions);
            PairRow(("  " + std::string(part) + " / earlier build's").c_str(),
                    Ratio(At(c.window, key.c_str()), At(c.baseline, key.c_str())),
                    Ratio(At(c.windowSystem, key.c_str()), At(c.baselineSystem, key.c_str())),
                    "%12.3f");
        }
    }
    const double floor = At(c.floor, kInstructions), floorSystem = At(c.floorSystem, kInstructions);
    const double controls = At(c.controls, kInstructions);
    PairRow("floor client", floor, floorSystem, n);
    PairRow("same-controls window, no network", controls, controls, n);
    PairRow("(dyndesk less same-controls) / floor",
            Ratio(At(c.window, kInstructions) - controls, floor),
            Ratio(At(c.windowSystem, kInstructions) - controls, floorSystem), "%12.3f");
}

// The long run: one window at the short interval for `longTicks` unchanged ticks after
// kSettleTicks, and how much its memory grew over them.
void PrintLongRun(const Options& o, const Figures& f) {
    std::printf("\nThe long run: %d unchanged ticks %d ms apart, after %d ticks of settling\n",
                o.longTicks, o.intervalMs, kSettleTicks);
    auto growth = [&](const char* what, const char* end, const char* start) {
        std::printf("%-56s %12.0f\n", what, At(f, end) - At(f, start));
    };
    growth("growth of private memory, three processes (KiB)", figure::kPrivateEnd,
           figure::kPrivateStart);
    for (const char* part : figure::kParts) {
        const std::string end = figure::PartKey(part, figure::kPrivateEnd);
        const std::string start = figure::PartKey(part, figure::kPrivateStart);
        growth(("  " + std::string(part)).c_str(), end.c_str(), start.c_str());
    }
    growth("growth of anonymous resident memory (KiB)", figure::kAnonEnd, figure::kAnonStart);
    growth("growth of the window's heap in use (KiB)", figure::kHeapUsedEnd,
           figure::kHeapUsedStart);
    growth("growth of the heap the window's malloc holds (KiB)", figure::kHeapHeldEnd,
           figure::kHeapHeldStart);
    growth("log lines added", figure::kLinesEnd, figure::kLinesStart);
}

// What every run of the driver sets up and takes down again: the loopback servers in a child
// process, the test CA in the environment that the children inherit, a temporary folder with a
// settings file for both providers, libcurl, and the companion window.
class Bench {
  public:
    explicit Bench(Options& o);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    const dyndesk::testsupport::TestPki& pki = dyndesk::testsupport::TestPki::Get();
    const std::string& systemBundle = dyndesk::testsupport::SystemBundleWithTestCa();
    std::unique_ptr<dyndesk::testsupport::ServerProcess> servers;

  private:
    void StartCompanion();

    std::unique_ptr<dyndesk::testsupport::TrustTestCa> trust_;
    std::string dir_;
    pid_t companion_ = -1;
};

std::unique_ptr<dyndesk::testsupport::ServerProcess> StartServers() {
    // The echo service over TLS, one update server over TLS for both providers, and an echo
    // service whose address changes at every request.
    auto changing = std::make_shared<int>(0);
    return std::make_unique<dyndesk::testsupport::ServerProcess>(
        std::vector<dyndesk::testsupport::ServerEntry>{
            Server(true, [] { return std::string(kEchoBody); }),
            Server(true, [] { return std::string("good ") + kEchoBody; }), Server(true, [changing] {
                return std::string(++*changing % 2 ? "203.0.113.8" : "203.0.113.9");
            })});
}

Bench::Bench(Options& o) {
    if (systemBundle.empty()) throw std::runtime_error("no /etc/ssl/certs/ca-certificates.crt");
    servers = StartServers();  // forked before anything starts a thread
    trust_ = std::make_unique<dyndesk::testsupport::TrustTestCa>();  // inherited by the children
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    dir_ = (std::filesystem::temp_directory_path() / "dyndesk-bench-XXXXXX").string();
    if (!mkdtemp(dir_.data())) throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
    o.dir = dir_;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 0);  // a private folder, as the toolkit wants one
    for (const char* provider : {"OVH", "EURODNS"})
        dyndesk::settings::WriteServerConf(
            Location(dir_), provider,
            {"https://localhost:" + std::to_string(servers->port(kUpdate)), "user", "secret",
             "home.example.org", "", "", ""});
    curl_global_init(CURL_GLOBAL_DEFAULT);
    StartCompanion();
}

Bench::~Bench() {
    if (companion_ > 0) {
        kill(companion_, SIGTERM);
        waitpid(companion_, nullptr, 0);
    }
    curl_global_cleanup();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

// A page of a library counts as private to a process while no other process maps it, so that a
// window measured alone would seem to own all of Qt. A companion window that ticks once a second
// maps the same libraries for the whole run, as the desktop's other programs do on a user's
// machine. It runs from a copy of the controls window's executable: sharing that file's pages
// would hide the controls floor's own code, which the measured dyndesk window, alone with its
// executable as on a user's machine, pays in full.
void Bench::StartCompanion() {
    companion_ = fork();
    if (companion_ == 0) {
        const std::string exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                 "window_bench_companion")
                                    .string();
        execl(exe.c_str(), exe.c_str(), "--ticks=1000000", "--interval-ms=1000",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    sleep(1);  // its libraries mapped
}

// One bare TLS GET by libcurl, a fresh handle each: CPU (and wall) per GET over a batch of `gets`.
void CurlBatch(const Bench& b, const std::string& caFile, int gets, std::vector<double>& cpuOut,
               std::vector<double>* wallOut) {
    const std::string url =
        "https://localhost:" + std::to_string(b.servers->port(kEcho)) + "/utils/getip.php";
    const double cpu = ProcessCpuSeconds(), wall = WallSeconds();
    for (int i = 0; i < gets; ++i) {
        const std::string body = dyndesk::bench::CurlGet(url, caFile, b.pki.emptyCertDir);
        if (body != kEchoBody) throw std::runtime_error("libcurl: " + body);
    }
    cpuOut.push_back((ProcessCpuSeconds() - cpu) * 1e6 / gets);
    if (wallOut) wallOut->push_back((WallSeconds() - wall) * 1e6 / gets);
}

// The figures of the repeated runs: each kind's figures run by run, and libcurl's batches.
struct Runs {
    int changedTicks = 0;
    std::vector<Figures> window, windowSystem, changed, changedSystem, controls, bare, floor;
    // The earlier build's window, when asked for: unchanged ticks and changed ones.
    std::vector<Figures> baseline, baselineSystem, baselineChanged, baselineChangedSystem;
    std::vector<double> getCpu, getWall, systemGetCpu;
};

// Each run starts every window process in turn at the short interval, with a libcurl batch after
// the dyndesk windows, so that the load of the machine falls alike on both sides of the ratio.
Runs RunWindows(const Options& o, const Bench& b) {
    const std::string systemEnv = "SSL_CERT_FILE='" + b.systemBundle + "' ";
    const int echo = b.servers->port(kEcho), changes = b.servers->port(kChangingEcho);
    Runs r;
    r.changedTicks = std::max(1, o.ticks / 5);
    for (int run = 0; run < o.runs; ++run) {
        r.window.push_back(RunChild("dyndesk", o, echo, o.ticks));
        CurlBatch(b, b.pki.caFile, o.gets, r.getCpu, &r.getWall);
        r.windowSystem.push_back(RunChild("dyndesk", o, echo, o.ticks, systemEnv));
        CurlBatch(b, b.systemBundle, std::max(1, o.gets / 8), r.systemGetCpu, nullptr);
        r.controls.push_back(RunChild("controls", o, echo, o.ticks));
        r.changed.push_back(RunChild("dyndesk", o, changes, r.changedTicks));
        r.changedSystem.push_back(RunChild("dyndesk", o, changes, r.changedTicks, systemEnv));
        if (!o.baselineDir.empty()) {
            r.baseline.push_back(RunBaseline(o, echo, o.ticks));
            r.baselineChanged.push_back(RunBaseline(o, changes, r.changedTicks));
            r.baselineChangedSystem.push_back(RunBaseline(o, changes, r.changedTicks, systemEnv));
            r.baselineSystem.push_back(RunBaseline(o, echo, o.ticks, systemEnv));
        }
        r.bare.push_back(RunChild("bare", o, echo, o.ticks));
        // The floor client alone, for its own private memory: after a few calls against that of
        // the same process before its client context is made.
        r.floor.push_back(ReadChild(
            "floor", StartChild("floor", FloorArgs(echo, 20, o.intervalMs, b.pki.caFile))));
        CurlBatch(b, b.pki.caFile, o.gets, r.getCpu, &r.getWall);
    }
    return r;
}

// The table of the repeated runs: each figure's median per window kind, and the dyndesk
// window's against the two floors.
void PrintRuns(const Options& o, const Runs& r) {
    std::printf(
        "Window benchmark: %d ticks %d ms apart after start-up (%d for the changing address), "
        "median of %d runs, each window in a process of its own (QT_QPA_PLATFORM=%s); dyndesk's "
        "memory and CPU are its window's, its spawner's and its service's together\n"
        "one CA: the test CA alone; system: %s followed by the test CA\n\n",
        o.ticks, o.intervalMs, r.changedTicks, o.runs, std::getenv("QT_QPA_PLATFORM"),
        "/etc/ssl/certs/ca-certificates.crt");
    const std::pair<const char*, const std::vector<Figures>*> columns[] = {
        {"dyndesk", &r.window},
        {"dyndesk sys", &r.windowSystem},
        {"controls", &r.controls},
        {"bare", &r.bare}};
    std::printf("%-40s", "");
    for (const auto& c : columns) std::printf(" %12s", c.first);
    std::printf(" %9s %9s\n", "/controls", "/bare");
    const auto row = [&](const char* what, const auto& figureOf) {
        std::printf("%-40s", what);
        for (const auto& c : columns) std::printf(" %12.0f", figureOf(*c.second));
        const double a = figureOf(r.window);
        std::printf(" %9.3f %9.3f\n", Ratio(a, figureOf(r.controls)), Ratio(a, figureOf(r.bare)));
    };
    const auto key = [](const char* k) {
        return [k](const std::vector<Figures>& runs) { return Figure(runs, k); };
    };
    const auto differ = [](const char* a, const char* b) {
        return [a, b](const std::vector<Figures>& runs) { return Difference(runs, a, b); };
    };
    using namespace figure;
    row("private after start-up (KiB)", key(kPrivateStart));
    row("private after the ticks (KiB)", key(kPrivateEnd));
    row("resident after start-up (KiB)", key(kRssStart));
    row("resident after the ticks (KiB)", key(kRssEnd));
    row("  anonymous part after the ticks (KiB)", key(kAnonEnd));
    row("  mapped files and shared (KiB)", differ(kRssEnd, kAnonEnd));
    row("growth of private over the ticks (KiB)", differ(kPrivateEnd, kPrivateStart));
    row("  growth of the heap in use (KiB)", differ(kHeapUsedEnd, kHeapUsedStart));
    row("  growth of the heap malloc holds (KiB)", differ(kHeapHeldEnd, kHeapHeldStart));
    row("growth of resident over the ticks (KiB)", differ(kRssEnd, kRssStart));
    row("log lines after the ticks", key(kLinesEnd));
    row("CPU per tick (us)", key(kCpuPerTickUs));
    row("wall per tick (us)", key(kWallPerTickUs));
}

// The dyndesk window's figures process by process, on both trust stores: the table above gives
// their sums.
void PrintProcesses(const Runs& r) {
    using namespace figure;
    std::printf("\nThe dyndesk window's processes, median of the runs\n%-40s", "");
    for (const char* store : {"", " sys"})
        for (const char* part : kParts) std::printf(" %12s", (part + std::string(store)).c_str());
    std::printf("\n");
    const auto row = [&](const char* what, const char* key) {
        std::printf("%-40s", what);
        for (const auto* runs : {&r.window, &r.windowSystem})
            for (const char* part : kParts) {
                const std::string k = PartKey(part, key);
                std::printf(" %12.0f", Figure(*runs, k.c_str()));
            }
        std::printf("\n");
    };
    row("own private after start-up (KiB)", kPrivateStart);
    row("own private after the ticks (KiB)", kPrivateEnd);
    row("resident after the ticks (KiB)", kRssEnd);
    row("  anonymous part after the ticks (KiB)", kAnonEnd);
    row("own CPU per tick (us)", kCpuPerTickUs);
    // The three's private memory in the table above counts each page that they alone map once;
    // their own private figures leave out the pages they share among themselves.
    std::printf("%-40s", "the three together / sum of their own");
    for (const auto* runs : {&r.window, &r.windowSystem}) {
        double own = 0;
        for (const char* part : kParts) own += Figure(*runs, PartKey(part, kPrivateEnd).c_str());
        std::printf(" %38.3f", Ratio(Figure(*runs, kPrivateEnd), own));
    }
    std::printf("\n");
    if (Figure(r.window, kPrivateOfGroup) < 1)
        std::printf(
            "(page frames unreadable, not root: the three's private memory above is the "
            "sum of their own)\n");
}

// The dyndesk window against the earlier build's, run for run beside it: CPU per changed and per
// unchanged tick, and the private memory of all the processes of each.
void PrintAgainstBaseline(const Runs& r) {
    using namespace figure;
    std::printf("\n%-56s %12s %12s %12s\n", "Against the earlier build (--baseline-dir)", "dyndesk",
                "earlier", "ratio");
    const auto row = [](const char* what, const std::vector<Figures>& now,
                        const std::vector<Figures>& before, const char* key) {
        const double a = Figure(now, key), b = Figure(before, key);
        std::printf("%-56s %12.1f %12.1f %12.3f\n", what, a, b, Ratio(a, b));
    };
    row("CPU per changed tick, one CA (us)", r.changed, r.baselineChanged, kCpuPerTickUs);
    row("CPU per changed tick, system (us)", r.changedSystem, r.baselineChangedSystem,
        kCpuPerTickUs);
    row("CPU per unchanged tick, one CA (us)", r.window, r.baseline, kCpuPerTickUs);
    row("CPU per unchanged tick, system (us)", r.windowSystem, r.baselineSystem, kCpuPerTickUs);
    row("private after the ticks, one CA (KiB)", r.window, r.baseline, kPrivateEnd);
    row("private after the ticks, system (KiB)", r.windowSystem, r.baselineSystem, kPrivateEnd);
    row("private after the changed ticks, one CA (KiB)", r.changed, r.baselineChanged, kPrivateEnd);
    // Each process's own, where the earlier build prints them too.
    for (const char* part : kParts) {
        const std::string key = PartKey(part, kPrivateEnd);
        if (!r.baseline.front().contains(key)) continue;
        row(("  " + std::string(part) + "'s own private, one CA (KiB)").c_str(), r.window,
            r.baseline, key.c_str());
    }
}

// The changed ticks, libcurl's GET, and the ratios between them and the memory floors.
void PrintComparisons(const Runs& r) {
    using namespace figure;
    const double cpuTick = Figure(r.window, kCpuPerTickUs);
    const double cpuChanged = Figure(r.changed, kCpuPerTickUs);
    const double cpuGet = Median(r.getCpu);
    const auto line = [](const char* what, const char* format, double value) {
        std::printf("%-56s ", what);
        std::printf(format, value);
        std::printf("\n");
    };
    std::printf("\n");
    line("CPU per changed tick, one CA (us)", "%12.1f", cpuChanged);
    line("CPU per changed tick, system (us)", "%12.1f", Figure(r.changedSystem, kCpuPerTickUs));
    line("libcurl TLS GET, fresh handle, one CA: CPU (us)", "%12.1f", cpuGet);
    line("libcurl TLS GET, fresh handle, one CA: wall (us)", "%12.1f", Median(r.getWall));
    line("libcurl TLS GET, fresh handle, system: CPU (us)", "%12.1f", Median(r.systemGetCpu));
    std::printf("\n");
    line("CPU per unchanged tick: system / one CA", "%12.3f",
         Ratio(Figure(r.windowSystem, kCpuPerTickUs), cpuTick));
    line("CPU per changed tick: system / one CA", "%12.3f",
         Ratio(Figure(r.changedSystem, kCpuPerTickUs), cpuChanged));
    line("CPU per unchanged tick, one CA / libcurl GET, one CA", "%12.3f", Ratio(cpuTick, cpuGet));
    const double privateEnd = Figure(r.window, kPrivateEnd);
    const double controls = Figure(r.controls, kPrivateEnd);
    line("private memory (three processes) after the ticks / controls floor", "%12.3f",
         Ratio(privateEnd, controls));
    const double floorCost = Difference(r.floor, kPrivateEnd, kPrivateStart);
    line("floor client's private OpenSSL cost, one CA (KiB)", "%12.0f", floorCost);
    line("private memory (three processes) / (controls floor + floor client's cost)", "%12.3f",
         Ratio(privateEnd, controls + floorCost));
    if (!r.baseline.empty()) PrintAgainstBaseline(r);
}

// The repeated runs, then the long run, the real cadence and the counted instructions, each
// printed once its figures are in.
void RunAndPrint(Options& o) {
    const Bench b(o);
    const Runs runs = RunWindows(o, b);
    PrintRuns(o, runs);
    PrintProcesses(runs);
    PrintComparisons(runs);
    const int echo = b.servers->port(kEcho);
    if (o.longTicks > 0)
        PrintLongRun(
            o, ReadChild(
                   "dyndesk",
                   StartChild("dyndesk", WindowArgs(o, echo, o.longTicks, o.intervalMs) +
                                             " --settle-ticks=" + std::to_string(kSettleTicks))));
    if (o.cadenceMs > 0) PrintCadence(o, RunCadence(o, echo, b.pki.caFile, b.systemBundle));
    if (o.cadenceMs > 0 && o.countedTicks > 0)
        PrintCounted(o, CountInstructions(o, echo, b.pki.caFile, b.systemBundle));
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    try {
        RunAndPrint(o);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "window_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
