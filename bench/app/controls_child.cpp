// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The second floor: a window with the dyndesk window's controls, font, texts and layout, built
// by the window's own layout (app/window_layout.h), with the same field texts and log lines as
// the dyndesk window shows after start-up, that does no network, with an empty timer at the tick
// interval. What it costs is what any program showing this window pays. Linked with Qt Widgets
// and the app's layout and style helpers only. Started by window_bench.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include "app/log_view.h"
#include "app/window_layout.h"
#include "app/window_style.h"
#include "bench/app/window_probe.h"

int main(int argc, char** argv) {
    dyndesk::bench::ProbeOptions o = dyndesk::bench::ParseProbeOptions(argc, argv);
    int toolkitArgc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication application(toolkitArgc, args);
    QApplication::setWindowIcon(dyndesk::app::WindowIcon());

    QWidget window;
    const dyndesk::app::WindowControls c = dyndesk::app::BuildWindowControls(window);
    dyndesk::app::SetUpWindow(window, c);
    // The texts that the dyndesk window shows after its first tick.
    c.Edit5->setText(QStringLiteral("https://localhost:") + QString::number(o.echoPort));
    c.Edit1->setText(QStringLiteral("user"));
    c.Edit2->setText(QStringLiteral("secret"));
    c.Edit4->setText(QStringLiteral("home.example.org"));
    c.Edit3->setText(QStringLiteral("16/12/2026 20:00:00 : 203.0.113.7"));
    c.Edit3->setCursorPosition(0);
    for (const char* line : {"16/12/2026 20:00:00 : IP change : 203.0.113.7",
                             "16/12/2026 20:00:00 : MajServer: OVH= good 203.0.113.7\r",
                             "16/12/2026 20:00:00 : MajServer: EURODNS= good 203.0.113.7\r"})
        dyndesk::app::AppendLogLine(*c.Memo1, QString::fromUtf8(line));

    c.Edit1->setFocus();
    window.show();
    dyndesk::bench::Probe probe(o);
    probe.logLines = [memo = c.Memo1] { return memo->blockCount(); };
    return probe.RunOnTimer(o.intervalMs);
}
