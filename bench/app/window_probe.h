// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <functional>
#include <string>

#include "bench/app/process_stats.h"

namespace dyndesk::bench {

// What the window benchmark's driver hands to each window it starts, on the command line.
struct ProbeOptions {
    int ticks = 1000;     // ticks measured after start-up
    int intervalMs = 5;   // the tick interval
    int settleTicks = 0;  // ticks after start-up before the figures start (0: none)
    int echoPort = 0;     // the loopback echo service (dyndesk window only)
    std::string dir;      // the settings folder (dyndesk window only)
};
// Reads "--ticks=N --interval-ms=N --settle-ticks=N --echo-port=N --dir=PATH"; exits with a
// usage line otherwise.
ProbeOptions ParseProbeOptions(int argc, char** argv);

// Takes the figures of one window process: memory once start-up is over, then CPU time, wall
// time and memory after `ticks` more ticks, when it quits the application. Start-up is over at
// the end of the first tick that ends 200 ms after the event loop began (by then the window has
// been shown and painted), and `settleTicks` ticks after that: what is made once, in the first
// calls, is then left out of the growth.
class Probe {
  public:
    explicit Probe(const ProbeOptions& o) : target_(o.ticks), settle_(o.settleTicks) {}

    // Lines in the window's log (none for a bare window).
    std::function<int()> logLines = [] { return 0; };

    // Arranges for LoopStarted when the event loop runs.
    void WhenLoopRuns();
    void OnTick();
    // Writes the figures as "key value" lines on standard output; 1 when there are none.
    int Print() const;
    // For a window that does no work of its own: ticks a timer every `intervalMs` into
    // OnTick, runs the event loop until the probe quits it, and prints the figures.
    int RunOnTimer(int intervalMs);

  private:
    void Start();

    int target_;
    int settle_;
    int settled_ = 0;
    int ticks_ = 0;
    int startTick_ = -1;
    double loopStart_ = 0;
    Resident start_, end_;
    int startLines_ = 0, endLines_ = 0;
    double startCpu_ = 0, startWall_ = 0, cpu_ = 0, wall_ = 0;
};

}  // namespace dyndesk::bench
