// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "bench/app/window_probe.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "bench/app/child_figures.h"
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
        std::printf("%s did not reach %d ticks\n", figure::kError, target_);
        return 1;
    }
    using namespace figure;
    const std::pair<const char*, double> figures[] = {
        {kTicksBeforeStart, static_cast<double>(startTick_)},
        {kRssStart, static_cast<double>(start_.total)},
        {kAnonStart, static_cast<double>(start_.anonymous)},
        {kRssEnd, static_cast<double>(end_.total)},
        {kAnonEnd, static_cast<double>(end_.anonymous)},
        {kPrivateStart, static_cast<double>(start_.priv)},
        {kPrivateEnd, static_cast<double>(end_.priv)},
        {kHeapUsedStart, static_cast<double>(start_.heapInUse)},
        {kHeapUsedEnd, static_cast<double>(end_.heapInUse)},
        {kHeapHeldStart, static_cast<double>(start_.heapHeld)},
        {kHeapHeldEnd, static_cast<double>(end_.heapHeld)},
        {kLinesStart, static_cast<double>(startLines_)},
        {kLinesEnd, static_cast<double>(endLines_)},
        {kCpuPerTickUs, cpu_ * 1e6 / target_},
        {kWallPerTickUs, wall_ * 1e6 / target_}};
    for (const auto& [key, value] : figures) figure::Print(key, value);
    return 0;
}

}  // namespace dyndesk::bench
