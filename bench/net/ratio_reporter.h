// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace dyndesk::bench {

// a / b, or 0 where b is not above 0 (a figure that is missing or did not move): the one ratio of
// every benchmark table.
inline double Ratio(double a, double b) {
    return b > 0 ? a / b : 0.0;
}

// The console report, followed by a table of wall and CPU time ratios between named pairs of
// benchmarks (the median of the repetitions when there are several, else the one run).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    struct Pair {
        std::string label;
        std::string numerator;  // benchmark names as registered
        std::string denominator;
    };

    explicit RatioReporter(std::vector<Pair> pairs)
        : benchmark::ConsoleReporter(OO_Tabular), pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    struct Times {
        double wall = 0;  // seconds per iteration
        double cpu = 0;
        bool median = false;
    };
    std::vector<Pair> pairs_;
    std::map<std::string, Times> times_;
};

}  // namespace dyndesk::bench
