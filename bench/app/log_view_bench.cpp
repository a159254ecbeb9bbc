// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The activity log's cost of appending one entry, in the window's own log view (its size, font
// and wrapping), drawn once as the window would after the handler returns: the lines that the
// program can produce, up to a 1 MiB reply body. Runs offscreen.
//
// - EchoBody: a lookup whose reply body is no address, logged as it came, of N characters with
//   no blank (a line that can only wrap anywhere).
// - ProviderReply: an update result holding one reply body of N characters.
// - ShortLineReply: an update result whose 1 000 000-character reply is made of short lines.
// - Each into an empty log, and into a log that already holds ten such entries.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QString>
#include <cstdlib>
#include <memory>

#include "app/log_view.h"
#include "app/window_style.h"

namespace {

const QString kTimestamp = QStringLiteral("16/12/2026 20:40:00 : ");

QString EchoBody(int size) {
    return kTimestamp + QString(size, QChar('7'));
}

QString ProviderReply(int size) {
    return kTimestamp + QStringLiteral("MajServer: OVH= ") + QString(size, QChar('g')) + "\r";
}

QString ShortLineReply(int size) {
    const QString line = QStringLiteral("good 203.0.113.7\r\n");
    QString body;
    body.reserve(size);
    while (body.size() + line.size() <= size) body += line;
    return kTimestamp + QStringLiteral("MajServer: OVH= ") + body + "\r";
}

// The log view as the window holds it: 516 x 187 pixels, the window's font.
std::unique_ptr<QPlainTextEdit> MakeView() {
    auto view = std::make_unique<QPlainTextEdit>();
    dyndesk::app::SetUpLogView(*view);
    view->setFont(dyndesk::app::WindowFont());
    view->resize(516, 187);
    view->show();
    QApplication::processEvents();
    return view;
}

void Append(benchmark::State& state, QString (*entry)(int), int earlier) {
    const QString line = entry(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<QPlainTextEdit> view = MakeView();
        for (int i = 0; i < earlier; ++i) dyndesk::app::AppendLogLine(*view, line);
        view->viewport()->repaint();
        state.ResumeTiming();

        dyndesk::app::AppendLogLine(*view, line);
        view->viewport()->repaint();

        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["chars"] = static_cast<double>(line.size());
}

BENCHMARK_CAPTURE(Append, EchoBody, EchoBody, 0)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK_CAPTURE(Append, EchoBodyAfterTen, EchoBody, 10)->Arg(1000000);
BENCHMARK_CAPTURE(Append, ProviderReply, ProviderReply, 0)->Arg(1000000);
BENCHMARK_CAPTURE(Append, ProviderReplyAfterTen, ProviderReply, 10)->Arg(1000000);
BENCHMARK_CAPTURE(Append, ShortLineReply, ShortLineReply, 0)->Arg(1000000);
BENCHMARK_CAPTURE(Append, ShortLineReplyAfterTen, ShortLineReply, 10)->Arg(1000000);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
