// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "bench/net/bench_main.h"

#include <benchmark/benchmark.h>

#include <string>

namespace dyndesk::bench {

// Every network benchmark takes these settings. The five repetitions produce the median aggregate
// that RatioReporter prefers over single runs.
void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->MinTime(0.5)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
}

int RunBenchmarks(int argc, char** argv, std::vector<RatioReporter::Pair> pairs) {
    // The interleave flag sits right after the program name, so a user flag that sets the same
    // option is parsed after it and overrides it.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], interleave.data()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);  // later flags win
    int count = static_cast<int>(args.size());
    // Initialize reads argc and argv the way main receives them. `count` leaves out this closing
    // null entry.
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // Initialize removes the flags it recognises and lowers `count`. Anything left over is
    // reported, and the run ends with status 1.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    // The reporter lives on the stack until the runs finish. Its Finalize prints the ratio table
    // after the console report.
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace dyndesk::bench
