// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The floor: a bare Qt Widgets window of the same size that does nothing, with an empty timer
// at the same interval as the dyndesk window's ticks. Started by window_bench.
#include <QApplication>
#include <QWidget>

#include "bench/app/window_probe.h"

int main(int argc, char** argv) {
    dyndesk::bench::ProbeOptions o = dyndesk::bench::ParseProbeOptions(argc, argv);
    int toolkitArgc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication application(toolkitArgc, args);
    QWidget window;
    window.resize(614, 534);
    window.show();
    dyndesk::bench::Probe probe(o);
    return probe.RunOnTimer(o.intervalMs);
}
