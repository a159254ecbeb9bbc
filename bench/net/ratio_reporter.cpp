// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "bench/net/ratio_reporter.h"

#include <cstdio>

namespace dyndesk::bench {

namespace {

// A figure is converted to seconds, for example 250 in kMicrosecond becomes 0.00025. An unlisted
// unit falls through unchanged.
double Seconds(double value, benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond:
            return value * 1e-9;
        case benchmark::kMicrosecond:
            return value * 1e-6;
        case benchmark::kMillisecond:
            return value * 1e-3;
        case benchmark::kSecond:
            return value;
    }
    return value;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    // The normal console output comes first. Then each run's times are recorded for Finalize.
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Errored runs are never recorded, so a pair that needs them prints n/a.
        if (run.error_occurred) continue;
        const std::string& name = run.run_name.function_name;
        Times t{Seconds(run.GetAdjustedRealTime(), run.time_unit),
                Seconds(run.GetAdjustedCPUTime(), run.time_unit), false};
        // Only the median aggregate is kept, and it overwrites any single run. Other aggregates
        // such as mean or stddev are skipped.
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name != "median") continue;
            t.median = true;
            times_[name] = t;
        } else if (!times_[name].median) {
            times_[name] = t;  // the last single run, until a median arrives
        }
    }
}

void RatioReporter::Finalize() {
    benchmark::ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fprintf(out, "\n%-58s %12s %12s\n", "Ratio", "wall", "CPU");
    for (const Pair& p : pairs_) {
        auto a = times_.find(p.numerator);
        auto b = times_.find(p.denominator);
        // A missing side, or a denominator that is not above zero, prints n/a instead of dividing.
        if (a == times_.end() || b == times_.end() || b->second.wall <= 0 || b->second.cpu <= 0) {
            std::fprintf(out, "%-58s %12s %12s\n", p.label.c_str(), "n/a", "n/a");
            continue;
        }
        std::fprintf(out, "%-58s %12.3f %12.3f\n", p.label.c_str(),
                     Ratio(a->second.wall, b->second.wall), Ratio(a->second.cpu, b->second.cpu));
    }
    std::fflush(out);
}

}  // namespace dyndesk::bench
