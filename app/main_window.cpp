// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/main_window.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <utility>

#include "app/app_title.h"
#include "app/error_report.h"
#include "app/last_ip.h"
#include "app/log_view.h"
#include "app/provider_selector.h"
#include "app/window_layout.h"
#include "log/log_line.h"
#include "log/timestamp.h"
#include "settings/providers.h"
#include "watch/watch_cycle.h"

namespace {

using dyndesk::app::ProviderSelector;

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
// toStdString gives the text as UTF-8.
std::string S(const QString& text) {
    return text.toStdString();
}

// The timer repeats every interval. Releasing the pointer hands ownership to the parent.
QTimer* MakeTimer(QObject* parent, std::chrono::milliseconds interval) {
    auto timer = std::make_unique<QTimer>(parent);  // owned by its parent once returned
    timer->setObjectName(QStringLiteral("Timer1"));
    timer->setInterval(interval);
    timer->setSingleShot(false);
    return timer.release();
}

}  // namespace

// Members start in declaration order after the bases, and Timer1 comes before seams_. So Timer1
// reads the tick interval from the parameter, while network_, which comes after, can read seams_.
TForm1::TForm1(dyndesk::app::AppSeams seams, QWidget* parent)
    : QWidget(parent),
      WindowControls(dyndesk::app::BuildWindowControls(*this)),
      Timer1(MakeTimer(this, seams.tick)),
      seams_(std::move(seams)),
      gate_([this](const std::string& message) { ReportError(message); }),
      network_(seams_.spawner) {
    dyndesk::app::SetUpWindow(*this, *this);

    // Each signal goes through the gate so that a handler's exception reaches the error report,
    // not the event loop. The timer uses RunTick, so a tick during a handler is owed, not lost.
    connect(ComboBox1, &ProviderSelector::changed, this,
            [this] { gate_.RunHandler([this] { ComboBox1Change(ComboBox1); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { gate_.RunHandler([this] { Button1Click(Button1); }); });
    connect(Timer1, &QTimer::timeout, this,
            [this] { gate_.RunTick([this] { Timer1Timer(Timer1); }); });
    // The timer counts from the window's creation on, before the creation handler runs.
    Timer1->start();
}

TForm1::~TForm1() = default;

// Run through the gate, so a failure at creation is reported like any handler's.
void TForm1::RunFormCreate() {
    gate_.RunHandler([this] { FormCreate(this); });
}

void TForm1::ReportError(const std::string& message) {
    // The title is worked out from the executable's file name at each report.
    const QString title = dyndesk::app::ApplicationTitle(QCoreApplication::applicationFilePath());
    dyndesk::app::ShowErrorReport(this, title, Q(message));
}

// Fills the fields for the current provider, then runs one watch tick at once instead of waiting a
// full interval for the timer.
void TForm1::FormCreate(QObject* Sender) {
    ComboBox1Change(Sender);
    Timer1Timer(Sender);
}

void TForm1::ComboBox1Change(QObject* Sender) {
    const dyndesk::settings::SettingsLocation where = seams_.location();
    // Without a conf file, a default one is written and the fields are left as they are; nothing
    // is read on this change.
    if (!dyndesk::settings::ConfFileExists(where.confFile)) {
        dyndesk::settings::CreateDefaultConf(where);
        return;
    }
    const std::string provider = GetProviderName(Sender, ComboBox1->currentIndex());
    // An empty provider name leaves the fields untouched.
    if (provider.empty()) return;
    std::string serverName;
    std::string userName;
    std::string password;
    std::string domain1;
    std::string domain2;
    std::string domain3;
    std::string domain4;
    // The seven strings start empty, and ReadServerConf fills them for this provider.
    ReadServerConf(Sender, provider, serverName, userName, password, domain1, domain2, domain3,
                   domain4);
    Edit5->setText(Q(serverName));
    Edit1->setText(Q(userName));
    Edit2->setText(Q(password));
    Edit4->setText(Q(domain1));
    Edit6->setText(Q(domain2));
    Edit7->setText(Q(domain3));
    Edit8->setText(Q(domain4));
}

void TForm1::Button1Click(QObject* Sender) {
    // The position and the fields are all read before any file is written or request sent.
    const int position = ComboBox1->currentIndex();
    const dyndesk::settings::ProviderSettings fields{
        S(Edit5->text()), S(Edit1->text()), S(Edit2->text()), S(Edit4->text()),
        S(Edit6->text()), S(Edit7->text()), S(Edit8->text())};
    // A copy of the watch cycle's last address: the update sends no fresh lookup, just the address
    // as it stood when the button was pressed.
    const std::string ip = dyndesk::app::LastIp();
    const std::string provider = GetProviderName(Sender, position);
    // With no provider name, nothing is saved or sent and no line is logged.
    if (provider.empty()) return;
    // The typed settings are saved before the update is tried, so they are kept even when the
    // update throws.
    dyndesk::settings::WriteServerConf(seams_.location(), provider, fields);
    const std::string result =
        MajServer(Sender, provider, fields.ServerName, fields.UserName, fields.Password,
                  fields.Domain1, fields.Domain2, fields.Domain3, fields.Domain4, ip);
    DisplayInfos(Sender, result);
}

void TForm1::Timer1Timer(QObject* Sender) {
    // The ports capture Sender and this by reference. They stay valid only while RunTick below
    // runs, because ports is local.
    dyndesk::watch::TickPorts ports;
    ports.getIp = [&] { return GetIp(Sender); };
    ports.displayInfos = [&](const std::string& infos) { DisplayInfos(Sender, infos); };
    ports.showAddress = [&](const std::string& text) {
        // Cut as the log cuts a line: a long text on one line would hold the window.
        Edit3->setText(dyndesk::app::ShownLogLine(Q(text)));
        // The caret goes to the start, so a long text shows its beginning.
        Edit3->setCursorPosition(0);
    };
    ports.timestamp = [] { return dyndesk::log::TimestampNow(); };
    ports.providerPositions = [&] { return ComboBox1->count(); };
    ports.getProviderName = [&](int position) { return GetProviderName(Sender, position); };
    ports.readServerConf = [&](const std::string& provider,
                               dyndesk::settings::ProviderSettings& s) {
        ReadServerConf(Sender, provider, s.ServerName, s.UserName, s.Password, s.Domain1, s.Domain2,
                       s.Domain3, s.Domain4);
    };
    ports.majServer = [&](const std::string& provider, const dyndesk::settings::ProviderSettings& s,
                          const std::string& ip) {
        return MajServer(Sender, provider, s.ServerName, s.UserName, s.Password, s.Domain1,
                         s.Domain2, s.Domain3, s.Domain4, ip);
    };
    // RunTick reads and replaces the process-wide last address that Button1Click uses.
    dyndesk::watch::RunTick(ports, dyndesk::app::LastIp());
    emit tickEnded();
}

void TForm1::DisplayInfos(QObject* /*Sender*/, const std::string& Infos) {
    // Each entry is stamped with the current time by LogLine. AppendLogLine then cuts it and drops
    // the oldest lines.
    dyndesk::app::AppendLogLine(*Memo1,
                                Q(dyndesk::log::LogLine(dyndesk::log::TimestampNow(), Infos)));
}

std::string TForm1::GetIp(QObject* /*Sender*/) {
    // The lookup runs in the network service, against the echo endpoint from the seams.
    return network_.GetIp(seams_.echo);
}

std::string TForm1::MajServer(QObject* Sender, const std::string& Provider,
                              const std::string& ServerName, const std::string& Username,
                              const std::string& Password, const std::string& Domain1,
                              const std::string& Domain2, const std::string& Domain3,
                              const std::string& Domain4, const std::string& Ip) {
    // The client's challenge handler is this window's operation, bound to the call's credentials:
    // the service asks the window on a 401, and it answers here.
    const auto onAuthorization = [&](dyndesk::net::Authentication& authentication, bool& handled) {
        IdHTTPAuthorization(Sender, Username, Password, authentication, handled);
    };
    return network_.MajServer(Provider,
                              {ServerName, Username, Password, Domain1, Domain2, Domain3, Domain4},
                              Ip, onAuthorization, seams_.update);
}

void TForm1::IdHTTPAuthorization(QObject* /*Sender*/, const std::string& Username,
                                 const std::string& Password,
                                 dyndesk::net::Authentication& Authentication, bool& Handled) {
    // The seam hears of the challenge before the update layer fills in the authentication.
    if (seams_.onAuthorization) seams_.onAuthorization(Username, Password);
    dyndesk::update::IdHTTPAuthorization(Username, Password, Authentication, Handled);
}

std::string TForm1::GetProviderName(QObject* /*Sender*/, int Index) {
    // Sender is not read, so the function is static and serves the watch ports as well.
    return dyndesk::settings::GetProviderName(Index);
}

void TForm1::ReadServerConf(QObject* /*Sender*/, const std::string& Provider,
                            std::string& ServerName, std::string& UserName, std::string& Password,
                            std::string& Domain1, std::string& Domain2, std::string& Domain3,
                            std::string& Domain4) {
    // Seeded with the caller's strings. Each one is moved back afterwards, holding whatever the
    // settings layer left in it.
    dyndesk::settings::ProviderSettings settings{ServerName, UserName, Password, Domain1,
                                                 Domain2,    Domain3,  Domain4};
    dyndesk::settings::ReadServerConf(seams_.location(), Provider, settings);
    ServerName = std::move(settings.ServerName);
    UserName = std::move(settings.UserName);
    Password = std::move(settings.Password);
    Domain1 = std::move(settings.Domain1);
    Domain2 = std::move(settings.Domain2);
    Domain3 = std::move(settings.Domain3);
    Domain4 = std::move(settings.Domain4);
}
