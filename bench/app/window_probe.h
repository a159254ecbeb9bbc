// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/app/process_stats.h"

namespace dyndesk::bench {

// What the window benchmark's driver hands to each window it starts, on the command line.
struct ProbeOptions {
    int ticks = 1000;      // ticks measured after start-up
    int intervalMs = 5;    // the tick interval
    int settleTicks = 0;   // ticks after start-up before the figures start (0: none)
    int echoPort = 0;      // the loopback echo service (dyndesk window only)
    std::string dir;       // the settings folder (dyndesk window only)
    int landlockAbi = -1;  // the network service's highest Landlock ABI (dyndesk only; -1: the
                           // kernel's)
};
// Reads "--ticks=N --interval-ms=N --settle-ticks=N --echo-port=N --dir=PATH --landlock-abi=N";
// exits with a usage line otherwise.
ProbeOptions ParseProbeOptions(int argc, char** argv);

// Takes the figures of one window process: memory once start-up is over, then CPU time, wall
// time and memory after `ticks` more ticks, when it quits the application. Start-up is over at
// the end of the first tick that ends 200 ms after the event loop began (by then the window has
// been shown and painted), and `settleTicks` ticks after that: what is made once, in the first
// calls, is then left out of the growth.
// A window with helper processes (the dyndesk window's network service) names them, and its
// memory and CPU figures are then the sums over itself and them, each one's own printed as well.
class Probe {
  public:
    explicit Probe(const ProbeOptions& o) : target_(o.ticks), settle_(o.settleTicks) {}

    // Lines in the window's log (none for a bare window).
    std::function<int()> logLines = [] { return 0; };
    // A process that works for the window, by the name that its figures go under.
    struct Helper {
        const char* part;
        pid_t pid;
    };
    // The window's helpers as they run now; asked when the figures start and when they end,
    // which must find the same ones (a helper that ended took its CPU time with it).
    std::function<std::vector<Helper>()> helpers = [] { return std::vector<Helper>{}; };
    // Runs once the figures are taken, before the application quits.
    std::function<void()> beforeQuit = [] {};

    // Arranges for LoopStarted when the event loop runs.
    void WhenLoopRuns();
    void OnTick();
    // Writes the figures as "key value" lines on standard output; 1 when there are none.
    int Print() const;
    // For a window that does no work of its own: ticks a timer every `intervalMs` into
    // OnTick, runs the event loop until the probe quits it, and prints the figures.
    int RunOnTimer(int intervalMs);

  private:
    struct Sample {
        Resident memory;
        double cpu = -1;
    };
    static Sample SampleOf(const Helper& h);
    void Start();
    void End();
    // The figures as "key value" pairs: the sums, then each process's own when there are helpers.
    std::vector<std::pair<std::string, double>> Figures() const;

    int target_;
    int settle_;
    int settled_ = 0;
    int ticks_ = 0;
    int startTick_ = -1;
    double loopStart_ = 0;
    Resident start_, end_;
    int startLines_ = 0, endLines_ = 0;
    double startCpu_ = 0, startWall_ = 0, cpu_ = 0, wall_ = 0;
    std::vector<Helper> helpers_;
    std::vector<Sample> helperStart_, helperEnd_;
    // With helpers: the private memory of the whole group (GroupPrivateKiB), -1 when unreadable.
    long groupStart_ = -1, groupEnd_ = -1;
    long Group() const;
    std::string error_;
};

}  // namespace dyndesk::bench
