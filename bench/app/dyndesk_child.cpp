// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The running dyndesk window, as the program runs it, with the benchmark's seams: the loopback
// echo service, a short tick and a settings folder of its own. Started by window_bench.
#include <QPlainTextEdit>

#include "app/main_window.h"
#include "app/run.h"
#include "bench/app/window_probe.h"

int main(int argc, char** argv) {
    dyndesk::bench::ProbeOptions o = dyndesk::bench::ParseProbeOptions(argc, argv);
    dyndesk::bench::Probe probe(o);
    dyndesk::app::AppSeams seams;
    seams.echo.host = "localhost";
    seams.echo.port = static_cast<std::uint16_t>(o.echoPort);
    seams.tick = std::chrono::milliseconds(o.intervalMs);
    seams.location = [dir = o.dir] {
        return dyndesk::settings::SettingsLocation{dir + "/dyndesk.ini", dir + "/dyndesk.key"};
    };
    seams.onCreated = [&probe](TForm1& window) {
        QObject::connect(&window, &TForm1::tickEnded, [&probe] { probe.OnTick(); });
    };
    seams.onShown = [&probe](TForm1& window) {
        probe.logLines = [&window] { return window.Memo1->blockCount(); };
        probe.WhenLoopRuns();
    };
    char* args[] = {argv[0], nullptr};
    dyndesk::app::RunDyndesk(1, args, seams);
    return probe.Print();
}
