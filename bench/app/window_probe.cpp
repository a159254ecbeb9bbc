// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "bench/app/window_probe.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "bench/app/child_options.h"

namespace dyndesk::bench {

namespace {
constexpr double kSettleSeconds = 0.2;
}

ProbeOptions ParseProbeOptions(int argc, char** argv) {
    ProbeOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string_view key) { return OptionValue(a, key); };
        if (const char* v = value("--ticks="))
            o.ticks = std::max(1, std::atoi(v));
        else if (const char* v = value("--interval-ms="))
            o.intervalMs = std::max(1, std::atoi(v));
        else if (const char* v = value("--settle-ticks="))
            o.settleTicks = std::max(0, std::atoi(v));
        else if (const char* v = value("--echo-port="))
            o.echoPort = std::atoi(v);
        else if (const char* v = value("--dir="))
            o.dir = v;
        else {
            std::fprintf(
                stderr,
                "usage: %s [--ticks=N] [--interval-ms=N] [--settle-ticks=N] [--echo-port=N] "
                "[--dir=D]\n",
                argv[0]);
            std::exit(2);
        }
    }
    return o;
}

int Probe::RunOnTimer(int intervalMs) {
    QTimer timer;
    timer.setInterval(intervalMs);
    QObject::connect(&timer, &QTimer::timeout, [this] { OnTick(); });
    timer.start();
    WhenLoopRuns();
    QCoreApplication::exec();
    return Print();
}

void Probe::WhenLoopRuns() {
    QTimer::singleShot(0, [this] { loopStart_ = WallSeconds(); });
}

void Probe::Start() {
    startTick_ = ticks_;
    start_ = ResidentKiB();
    startLines_ = logLines();
    startCpu_ = ProcessCpuSeconds();
    startWall_ = WallSeconds();
}

void Probe::OnTick() {
    ++ticks_;
    if (startTick_ < 0) {
        if (loopStart_ > 0 && WallSeconds() - loopStart_ >= kSettleSeconds && ++settled_ > settle_)
            Start();
        return;
    }
    if (ticks_ - startTick_ != target_) return;
    cpu_ = ProcessCpuSeconds() - startCpu_;
    wall_ = WallSeconds() - startWall_;
    end_ = ResidentKiB();
    endLines_ = logLines();
    QCoreApplication::quit();
}

int Probe::Print() const {
    if (end_.total < 0) {
        std::printf("error did not reach %d ticks\n", target_);
        return 1;
    }
    std::printf("ticks_before_start %d\n", startTick_);
    std::printf("rss_start %ld\nanon_start %ld\n", start_.total, start_.anonymous);
    std::printf("rss_end %ld\nanon_end %ld\n", end_.total, end_.anonymous);
    std::printf("private_start %ld\nprivate_end %ld\n", start_.priv, end_.priv);
    std::printf("heap_used_start %ld\nheap_used_end %ld\n", start_.heapInUse, end_.heapInUse);
    std::printf("heap_held_start %ld\nheap_held_end %ld\n", start_.heapHeld, end_.heapHeld);
    std::printf("lines_start %d\nlines_end %d\n", startLines_, endLines_);
    std::printf("cpu_per_tick_us %.3f\nwall_per_tick_us %.3f\n", cpu_ * 1e6 / target_,
                wall_ * 1e6 / target_);
    return 0;
}

}  // namespace dyndesk::bench
