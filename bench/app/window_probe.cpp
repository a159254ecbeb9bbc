// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "bench/app/window_probe.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "bench/app/child_figures.h"
#include "bench/app/child_options.h"

namespace dyndesk::bench {

namespace {
// OnTick counts no settle ticks until this much wall time has passed since loopStart_, so
// measurement starts only after the event loop has run for a while.
constexpr double kSettleSeconds = 0.2;

// One process's memory when the figures start and end, and its CPU per tick between.
using ProcessFigures = std::vector<std::pair<const char*, double>>;
// Figures sums these lists across processes by key, skipping kPid, and also prints each one under
// its part name, so every process must yield the same keys.
ProcessFigures FiguresOf(pid_t pid, const Resident& a, const Resident& b, double cpuPerTickUs) {
    using namespace figure;
    const auto n = [](auto v) { return static_cast<double>(v); };
    return {{kPid, n(pid)},
            {kPrivateStart, n(a.priv)},
            {kPrivateEnd, n(b.priv)},
            {kRssStart, n(a.total)},
            {kRssEnd, n(b.total)},
            {kAnonStart, n(a.anonymous)},
            {kAnonEnd, n(b.anonymous)},
            {kCpuPerTickUs, cpuPerTickUs}};
}
}  // namespace

// A repeated option overwrites the earlier value. atoi gives 0 for non-numeric text, so
// "--ticks=x" becomes 1 after clamping, while echoPort is taken unclamped.
ProbeOptions ParseProbeOptions(int argc, char** argv) {
    ProbeOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The first prefix for which OptionValue returns non-null decides which option the
        // argument sets.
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
        else if (const char* v = value("--landlock-abi="))
            o.landlockAbi = std::max(0, std::atoi(v));
        else {
            // An unknown argument exits with status 2, which keeps it apart from the status 1 that
            // Print returns when no figures were taken.
            std::fprintf(
                stderr,
                "usage: %s [--ticks=N] [--interval-ms=N] [--settle-ticks=N] [--echo-port=N] "
                "[--dir=D] [--landlock-abi=N]\n",
                argv[0]);
            std::exit(2);
        }
    }
    return o;
}

// The timer lives on the stack for the whole of exec. WhenLoopRuns is queued before exec, so
// loopStart_ is set only once the loop dispatches events.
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
    // Until this fires, loopStart_ stays 0 and OnTick skips the settle test entirely.
    QTimer::singleShot(0, [this] { loopStart_ = WallSeconds(); });
}

// A helper's CPU time is its own and that of the children it reaped: a spawner's update services
// each live for one call, between two readings, and are the spawner's cost all the same.
Probe::Sample Probe::SampleOf(const Helper& h) {
    // If either reading fails, cpu becomes -1, which End treats as the helper having ended.
    const double own = ProcessCpuSecondsOf(h.pid);
    const double reaped = ReapedChildrenCpuSecondsOf(h.pid);
    return {ResidentKiBOf(h.pid), own < 0 || reaped < 0 ? -1 : own + reaped};
}

void Probe::Start() {
    // Setting startTick_ to a non-negative value switches OnTick from settling to counting
    // measured ticks.
    startTick_ = ticks_;
    helpers_ = helpers();
    for (const Helper& h : helpers_) helperStart_.push_back(SampleOf(h));
    // Group reads helpers_, so helpers_ must be filled first.
    groupStart_ = Group();
    start_ = ResidentKiB();
    startLines_ = logLines();
    startCpu_ = ProcessCpuSeconds();
    startWall_ = WallSeconds();
}

long Probe::Group() const {
    if (helpers_.empty()) return -1;
    std::vector<pid_t> pids{getpid()};
    for (const Helper& h : helpers_) pids.push_back(h.pid);
    return GroupPrivateKiB(pids);
}

void Probe::End() {
    // CPU and wall are read first here and last in Start, so the sampling work falls outside the
    // measured interval.
    cpu_ = ProcessCpuSeconds() - startCpu_;
    wall_ = WallSeconds() - startWall_;
    for (const Helper& h : helpers_) helperEnd_.push_back(SampleOf(h));
    groupEnd_ = Group();
    end_ = ResidentKiB();
    endLines_ = logLines();
    const std::vector<Helper> now = helpers();
    if (now.size() != helpers_.size()) error_ = "the window's helper processes changed";
    // The error_.empty() test also stops the loop when the helper count changed, which keeps
    // now[i] in range.
    for (std::size_t i = 0; i < helpers_.size() && error_.empty(); ++i) {
        const Helper& h = helpers_[i];
        // Helpers are matched by index, so helpers() must list them in the same order both times.
        if (now[i].pid != h.pid || helperEnd_[i].cpu < 0)
            error_ = std::string("the ") + h.part + " process ended during the measured ticks";
        else if (helperStart_[i].memory.priv < 0 || helperEnd_[i].memory.priv < 0)
            error_ = std::string("no private memory in /proc/") + std::to_string(h.pid) +
                     "/smaps_rollup (the " + h.part + ")";
    }
}

void Probe::OnTick() {
    ++ticks_;
    if (startTick_ < 0) {
        // With settle_ = 2, settled_ reaches 1, 2 and 3 on the first three ticks after the wait,
        // and Start runs on the third.
        if (loopStart_ > 0 && WallSeconds() - loopStart_ >= kSettleSeconds && ++settled_ > settle_)
            Start();
        return;
    }
    // With startTick_ = 40 and target_ = 1000, End runs on tick 1040 only.
    if (ticks_ - startTick_ != target_) return;
    End();
    // beforeQuit runs after End, so its work is left out of the figures.
    beforeQuit();
    QCoreApplication::quit();
}

std::vector<std::pair<std::string, double>> Probe::Figures() const {
    using namespace figure;
    // Each process's own figures: this one's first, then its helpers'.
    std::vector<std::pair<const char*, ProcessFigures>> parts{
        {kParts[0], FiguresOf(getpid(), start_, end_, cpu_ * 1e6 / target_)}};
    for (std::size_t i = 0; i < helpers_.size(); ++i) {
        const Sample& a = helperStart_[i];
        const Sample& b = helperEnd_[i];
        parts.emplace_back(helpers_[i].part, FiguresOf(helpers_[i].pid, a.memory, b.memory,
                                                       (b.cpu - a.cpu) * 1e6 / target_));
    }
    // std::map orders the summed keys by name, not in FiguresOf order.
    std::map<std::string, double> sums;
    for (const auto& part : parts)
        for (const auto& [key, value] : part.second)
            if (std::string_view(key) != kPid) sums[key] += value;
    const bool ofGroup = groupStart_ >= 0 && groupEnd_ >= 0;
    // When both group readings exist, they replace the summed private memory, and kPrivateOfGroup
    // reports 1.
    if (ofGroup) {
        sums[kPrivateStart] = static_cast<double>(groupStart_);
        sums[kPrivateEnd] = static_cast<double>(groupEnd_);
    }
    std::vector<std::pair<std::string, double>> figures(sums.begin(), sums.end());
    const auto n = [](auto v) { return static_cast<double>(v); };
    // These figures come from this process alone and follow the sums unsummed.
    const std::pair<const char*, double> own[] = {
        {kTicksBeforeStart, n(startTick_)}, {kHeapUsedStart, n(start_.heapInUse)},
        {kHeapUsedEnd, n(end_.heapInUse)},  {kHeapHeldStart, n(start_.heapHeld)},
        {kHeapHeldEnd, n(end_.heapHeld)},   {kLinesStart, n(startLines_)},
        {kLinesEnd, n(endLines_)},          {kWallPerTickUs, wall_ * 1e6 / target_}};
    figures.insert(figures.end(), std::begin(own), std::end(own));
    // Without helpers, the sums already equal this process's own figures, so the per-part lines
    // are omitted.
    if (helpers_.empty()) return figures;
    figures.emplace_back(kPrivateOfGroup, ofGroup ? 1 : 0);
    for (const auto& [part, values] : parts)
        for (const auto& [key, value] : values) figures.emplace_back(PartKey(part, key), value);
    return figures;
}

int Probe::Print() const {
    // A negative end total is reported as the run not reaching target_ ticks.
    if (end_.total < 0) {
        std::printf("%s did not reach %d ticks\n", figure::kError, target_);
        return 1;
    }
    if (!error_.empty()) {
        std::printf("%s %s\n", figure::kError, error_.c_str());
        return 1;
    }
    for (const auto& [key, value] : Figures()) figure::Print(key, value);
    return 0;
}

}  // namespace dyndesk::bench
