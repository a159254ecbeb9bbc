// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The floor of a tick at the real cadence: the least OpenSSL client (bench/net/floor_client.h)
// making the lookup's GET once every interval, as the window's timer would, with nothing else
// running. It prints, as the windows do, its CPU and wall time per call over the measured calls,
// and its private memory before the client context is made (a program that merely links
// OpenSSL) and after the calls. Started by window_bench; no Qt.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/app/child_figures.h"
#include "bench/app/child_options.h"
#include "bench/app/process_stats.h"
#include "bench/net/floor_client.h"

namespace {

struct Options {
    int ticks = 60;
    int intervalMs = 1000;
    int echoPort = 0;
    std::string caFile;
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string_view key) { return dyndesk::bench::OptionValue(a, key); };
        if (const char* v = value("--ticks="))
            o.ticks = std::max(1, std::atoi(v));
        else if (const char* v = value("--interval-ms="))
            o.intervalMs = std::max(1, std::atoi(v));
        else if (const char* v = value("--echo-port="))
            o.echoPort = std::atoi(v);
        else if (const char* v = value("--ca-file="))
            o.caFile = v;
        else {
            std::fprintf(stderr,
                         "usage: %s --ca-file=F --echo-port=N [--ticks=N] [--interval-ms=N]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return o;
}

// Sleeps until `next` (CLOCK_MONOTONIC), then moves it on by the interval: a fixed rate, as a
// repeating timer keeps.
void SleepUntil(timespec& next, int intervalMs) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
    next.tv_nsec += static_cast<long>(intervalMs % 1000) * 1000000L;
    next.tv_sec += intervalMs / 1000 + next.tv_nsec / 1000000000L;
    next.tv_nsec %= 1000000000L;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    using dyndesk::bench::ProcessCpuSeconds;
    using dyndesk::bench::WallSeconds;
    const dyndesk::bench::Resident linked = dyndesk::bench::ResidentKiB();
    const dyndesk::bench::FloorClient floor(o.caFile);
    const dyndesk::bench::FloorRequest request = dyndesk::bench::FloorRequestFor(
        "https://localhost:" + std::to_string(o.echoPort) + "/utils/getip.php");
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    std::string body = floor.Get(request);  // the first call, as the window's start-up tick
    const double cpu = ProcessCpuSeconds();
    const double wall = WallSeconds();
    for (int i = 0; i < o.ticks && body.rfind("floor: ", 0) != 0; ++i) {
        SleepUntil(next, o.intervalMs);
        body = floor.Get(request);
    }
    if (body.rfind("floor: ", 0) == 0) {
        std::printf("%s %s\n", dyndesk::bench::figure::kError, body.c_str());
        return 1;
    }
    const double cpuPerTick = (ProcessCpuSeconds() - cpu) * 1e6 / o.ticks;
    const double wallPerTick = (WallSeconds() - wall) * 1e6 / o.ticks;
    const dyndesk::bench::Resident end = dyndesk::bench::ResidentKiB();
    using namespace dyndesk::bench::figure;
    Print(kPrivateStart, static_cast<double>(linked.priv));
    Print(kPrivateEnd, static_cast<double>(end.priv));
    Print(kRssEnd, static_cast<double>(end.total));
    Print(kAnonEnd, static_cast<double>(end.anonymous));
    Print(kCpuPerTickUs, cpuPerTick);
    Print(kWallPerTickUs, wallPerTick);
    return 0;
}
