// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/net/ratio_reporter.h"

namespace dyndesk::bench {

// Runs the registered benchmarks with the ratio table at the end. Each repetition of each
// benchmark runs in a random order among the others (so that a burst of load on the machine
// does not fall on one side of a ratio); the command line can override that. No colour.
int RunBenchmarks(int argc, char** argv, std::vector<RatioReporter::Pair> pairs);

// The measuring settings of every network benchmark: wall time as the clock, the process's CPU
// beside it, five repetitions of at least half a second, only their aggregates shown.
void Configure(benchmark::internal::Benchmark* b);

}  // namespace dyndesk::bench
