// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The second floor: a window with the dyndesk window's controls, font, texts and layout (the
// same places and sizes as app/main_window.cpp, the same style helpers, the same field texts and
// log lines as the dyndesk window shows after start-up) that does no network, with an empty
// timer at the tick interval. What it costs is what any program showing this window pays.
// Linked with Qt Widgets and the app's style helpers only. Started by window_bench.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "app/log_view.h"
#include "app/provider_selector.h"
#include "app/window_style.h"
#include "bench/app/window_probe.h"

namespace {

constexpr int kLabelLeft = 24;
constexpr int kFieldLeft = 144;
constexpr int kFieldWidth = 396;
constexpr int kFieldHeight = 21;

QLabel* Label(QWidget* parent, const char* text, int top) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->move(kLabelLeft, top);
    return label;
}

QLineEdit* Edit(QWidget* parent, int top, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(kFieldLeft, top, kFieldWidth, kFieldHeight);
    return edit;
}

}  // namespace

int main(int argc, char** argv) {
    dyndesk::bench::ProbeOptions o = dyndesk::bench::ParseProbeOptions(argc, argv);
    int toolkitArgc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication application(toolkitArgc, args);
    QApplication::setWindowIcon(dyndesk::app::WindowIcon());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.setWindowIcon(dyndesk::app::WindowIcon());
    window.resize(614, 534);
    const QString server = QStringLiteral("https://localhost:") + QString::number(o.echoPort);
    std::vector<QLabel*> labels{Label(&window, "UserName", 68),
                                Label(&window, "Password", 98),
                                Label(&window, "IP Address", 306),
                                Label(&window, "Domain 1 To Update", 128),
                                Label(&window, "ServerName", 38),
                                Label(&window, "Providers", 8),
                                Label(&window, "Domain 2 To Update", 158),
                                Label(&window, "Domain 3 To Update", 188),
                                Label(&window, "Domain 4 To Update", 218)};
    QLineEdit* user = Edit(&window, 65, QStringLiteral("user"));
    QLineEdit* password = Edit(&window, 95, QStringLiteral("secret"));
    QLineEdit* address = Edit(&window, 303, QStringLiteral("16/12/2026 20:00:00 : 203.0.113.7"));
    QLineEdit* domain1 = Edit(&window, 125, QStringLiteral("home.example.org"));
    auto* button = new QPushButton(QStringLiteral("Update Domain"), &window);
    button->setGeometry(kFieldLeft, 272, kFieldWidth, 25);
    button->setAutoDefault(false);
    QLineEdit* serverName = Edit(&window, 35, server);
    auto* selector = new dyndesk::app::ProviderSelector(&window);
    selector->setGeometry(kFieldLeft, 8, kFieldWidth, kFieldHeight);
    selector->addItem(QStringLiteral("OVH"));
    selector->addItem(QStringLiteral("EURODNS"));
    selector->setCurrentIndex(0);
    auto* memo = new QPlainTextEdit(&window);
    memo->setGeometry(kLabelLeft, 339, 516, 187);
    dyndesk::app::SetUpLogView(*memo);
    QLineEdit* domain2 = Edit(&window, 155, {});
    QLineEdit* domain3 = Edit(&window, 185, {});
    QLineEdit* domain4 = Edit(&window, 215, {});

    QPalette face = window.palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    window.setPalette(face);
    window.setAutoFillBackground(true);
    window.setFont(dyndesk::app::WindowFont());
    for (QLabel* label : labels) label->adjustSize();
    dyndesk::app::ShowPasswordAsStars(*password, window);
    address->setReadOnly(true);
    address->setCursorPosition(0);
    QWidget* tabOrder[] = {user,     password, address, domain1, button, serverName,
                           selector, memo,     domain2, domain3, domain4};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // The lines that the dyndesk window's first tick writes.
    for (const char* line : {"16/12/2026 20:00:00 : IP change : 203.0.113.7",
                             "16/12/2026 20:00:00 : MajServer: OVH= good 203.0.113.7\r",
                             "16/12/2026 20:00:00 : MajServer: EURODNS= good 203.0.113.7\r"})
        dyndesk::app::AppendLogLine(*memo, QString::fromUtf8(line));

    user->setFocus();
    window.show();
    dyndesk::bench::Probe probe(o);
    probe.logLines = [memo] { return memo->blockCount(); };
    return probe.RunOnTimer(o.intervalMs);
}
