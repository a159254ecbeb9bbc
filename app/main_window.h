// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <QWidget>
#include <string>

#include "app/handler_gate.h"
#include "app/seams.h"
#include "app/window_layout.h"
#include "platform/net/http_client.h"
#include "service/network_service.h"

class QTimer;

// The program's one window: the provider's settings, the address field, the activity log and
// the watch timer. Its controls (Label1, Edit1, ... Memo1) and their layout are those of
// app/window_layout.h. Each operation takes first the object on whose behalf it runs (not read) and
// is a thin call into the settings, lookup, update and log layers.
class TForm1 : public QWidget, public dyndesk::app::WindowControls {
    Q_OBJECT

  public:
    explicit TForm1(dyndesk::app::AppSeams seams, QWidget* parent = nullptr);
    ~TForm1() override;

    // Runs the creation handler through the error boundary, as the start-up does before the
    // window is first shown.
    void RunFormCreate();

    // Handlers.
    void FormCreate(QObject* Sender);
    void ComboBox1Change(QObject* Sender);
    void Button1Click(QObject* Sender);
    void Timer1Timer(QObject* Sender);

    // Operations.
    void DisplayInfos(QObject* Sender, const std::string& Infos);
    std::string GetIp(QObject* Sender);
    std::string MajServer(QObject* Sender, const std::string& Provider,
                          const std::string& ServerName, const std::string& Username,
                          const std::string& Password, const std::string& Domain1,
                          const std::string& Domain2, const std::string& Domain3,
                          const std::string& Domain4, const std::string& Ip);
    // The challenge handler of MajServer's client, bound to that call's credentials; tells
    // AppSeams::onAuthorization, when set, that the client reached it.
    void IdHTTPAuthorization(QObject* Sender, const std::string& Username,
                             const std::string& Password,
                             dyndesk::net::Authentication& Authentication, bool& Handled);
    static std::string GetProviderName(QObject* Sender, int Index);
    void ReadServerConf(QObject* Sender, const std::string& Provider, std::string& ServerName,
                        std::string& UserName, std::string& Password, std::string& Domain1,
                        std::string& Domain2, std::string& Domain3, std::string& Domain4);

    // The timer of the watch ticks, owned by the window; its controls come from the layout.
    QTimer* Timer1;

  signals:
    // Every watch tick has ended, the start-up one included; for tests and measurements.
    void tickEnded();

  private:
    void ReportError(const std::string& message);

    dyndesk::app::AppSeams seams_;
    dyndesk::app::HandlerGate gate_;
    // Runs GetIp and MajServer in the confined network service.
    dyndesk::service::NetworkService network_;
};
