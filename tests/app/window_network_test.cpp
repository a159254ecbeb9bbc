// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The window's ticks go through the network service: while a lookup and an update are under
// way, the window's own process holds no socket to the echo service or to the provider.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <atomic>
#include <thread>

#include "app/last_ip.h"
#include "app/main_window.h"
#include "tests/app/window_support.h"
#include "tests/support/open_sockets.h"
#include "tests/support/test_pki.h"

namespace dyndesk::apptest {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(WindowNetwork, TheWindowsProcessHoldsNoSocketToTheEchoOrTheProviderDuringATick) {
    app::LastIp().clear();
    testsupport::TrustTestCa trust;
    ScriptedService echo{true};
    ScriptedService ovh{false};
    SettingsFolder folder;
    const std::string ovhHost = "127.0.0.1:" + std::to_string(ovh.port());
    WriteFile(folder.conf(), "[OVH]\r\nServerName=" + ovhHost + "\r\nUserName=u\r\nPassword=" +
                                 QByteArray("p").toBase64().toStdString() +
                                 "\r\nDomain1=a.example\r\n");
    // Each reply is held back a while, so that the connections stay open to be looked at.
    echo.Push(Reply(200, "203.0.113.7"));
    echo.SetDelay(300ms);
    ovh.Push(Reply(200, "good"));
    ovh.SetDelay(300ms);
    TForm1 form(TestSeams(folder, echo.port()));

    std::atomic<bool> ticking{true};
    std::atomic<int> samples{0}, windowSockets{0};
    std::thread sampler([&] {
        while (ticking) {
            windowSockets += static_cast<int>(testsupport::SocketsConnectedTo(echo.port()).size() +
                                              testsupport::SocketsConnectedTo(ovh.port()).size());
            ++samples;
            std::this_thread::sleep_for(5ms);
        }
    });
    form.RunFormCreate();
    ticking = false;
    sampler.join();

    EXPECT_THAT(LogEntries(*form.Memo1),
                ElementsAre("IP change : 203.0.113.7", "MajServer: OVH= good\n",
                            "MajServer: EURODNS= Paramètres error"));
    EXPECT_GT(samples, 20);
    EXPECT_EQ(windowSockets, 0);
    app::LastIp().clear();
}

}  // namespace
}  // namespace dyndesk::apptest
