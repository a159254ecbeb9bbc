// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The real program, started as its own process from a temporary folder with its settings file
// beside it, against a loopback echo service and loopback providers, all over TLS. The echo
// service listens on a fixed port, so the whole run, the program included, is in a network
// namespace of its own, where no other process of the machine can hold that port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <thread>
#include <utility>

#include "tests/app/window_support.h"
#include "tests/support/private_network.h"
#include "tests/support/process_tree.h"
#include "tests/support/test_pki.h"

namespace dyndesk::apptest {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string B64(const std::string& s) {
    return QByteArray::fromStdString(s).toBase64().toStdString();
}

std::string RequestLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        exe = dir.filePath("dyndesk_loopback");
        ASSERT_TRUE(QFile::copy(DYNDESK_LOOPBACK_EXE, exe));
        QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
        conf = dir.filePath("dyndesk_loopback.ini").toStdString();
    }
    void TearDown() override { Stop(); }

    void Start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SSL_CERT_FILE", QString::fromStdString(testsupport::TestPki::Get().caFile));
        env.insert("SSL_CERT_DIR", dir.filePath("no-certs"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QDir::tempPath());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(exe, {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    void Stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // True while the program runs; it never stops by itself.
    bool Running() { return process.state() == QProcess::Running; }

    std::string host(const ScriptedService& s) const {
        return "localhost:" + std::to_string(s.port());
    }

    QTemporaryDir dir;
    QString exe;
    std::string conf;
    QProcess process;
    ScriptedService echo{true, 60s, DYNDESK_LOOPBACK_ECHO_PORT};
    ScriptedService ovh{true};
    ScriptedService euro{true};
};

TEST_F(EndToEnd, UpdatesEveryConfiguredDomainOfBothProvidersOnEachChange) {
    ovh.Push(Reply(200, "good", "Content-Type: text/plain\r\n"));
    euro.Push(Reply(200, "nochg"));
    echo.Set(Reply(200, "203.0.113.7"));
    const std::string settings =
        "[OVH]\r\nServerName=" + host(ovh) +
        "\r\nUserName=ovh-user\r\nPassword=" + B64("ovh pass") +
        "\r\nDomain1=home.example.org\r\nDomain2=\r\nDomain3=b&b.example.org\r\nDomain4=\r\n"
        "\r\n[EURODNS]\r\nServerName=" +
        host(euro) + "\r\nUserName=eu\r\nPassword=" + B64("eupw") +
        "\r\nDomain1=\r\nDomain2=\r\nDomain3=\r\nDomain4=office.example.net\r\n";
    WriteFile(conf, settings);
    Start();

    auto expected = [&](const std::string& ip) {
        return std::make_pair(
            std::vector<std::string>{
                UpdateRequest(host(ovh), "home.example.org", ip, B64("ovh-user:ovh pass")),
                UpdateRequest(host(ovh), "b%26b.example.org", ip, B64("ovh-user:ovh pass"))},
            std::vector<std::string>{
                UpdateRequest(host(euro), "office.example.net", ip, B64("eu:eupw"))});
    };
    // The start-up tick updates both providers; the later ticks with the same reply do not.
    ASSERT_TRUE(
        WaitFor([&] { return ovh.Requests().size() >= 2 && euro.Requests().size() >= 1; }, 20s));
    ASSERT_TRUE(WaitFor([&] { return echo.Requests().size() >= 3; }, 20s));
    EXPECT_EQ(ovh.Requests(), expected("203.0.113.7").first);
    EXPECT_EQ(euro.Requests(), expected("203.0.113.7").second);
    EXPECT_EQ(RequestLine(echo.Requests()[0]), "GET /utils/getip.php HTTP/1.1");

    // A new address is sent to every configured domain again, OVH's first.
    echo.Set(Reply(200, "198.51.100.20"));
    ASSERT_TRUE(WaitFor([&] { return euro.Requests().size() >= 2; }, 20s));
    std::vector<std::string> ovhAll = expected("203.0.113.7").first;
    for (const auto& r : expected("198.51.100.20").first) ovhAll.push_back(r);
    EXPECT_EQ(ovh.Requests(), ovhAll);
    EXPECT_EQ(euro.Requests()[1], expected("198.51.100.20").second[0]);
    EXPECT_TRUE(Running());

    // Reading the settings wrote nothing.
    Stop();
    EXPECT_EQ(ReadFile(conf), settings);
}

TEST_F(EndToEnd, WithoutSettingsFileCreatesItAndSendsNothing) {
    ovh.Push(Reply(200, "good"));
    echo.Set(Reply(200, "203.0.113.7"));
    Start();
    ASSERT_TRUE(WaitFor([&] { return echo.Requests().size() >= 2; }, 20s));
    EXPECT_TRUE(Running());
    Stop();
    const std::string text = ReadFile(conf);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_THAT(
        lines, ElementsAre("[OVH]", "ServerName=", "UserName=", "Password=", "Domain1=", "Domain2=",
                           "Domain3=", "Domain4=", "[EURODNS]", "ServerName=", "UserName=",
                           "Password=", "Domain1=", "Domain2=", "Domain3=", "Domain4="));
    EXPECT_THAT(ovh.Requests(), IsEmpty());
}

TEST_F(EndToEnd, KilledBySigkillItsSpawnerAndNetworkServiceEndWithinASecond) {
    echo.Set(Reply(200, "203.0.113.7"));
    Start();
    // The first lookup has gone through the service: the program runs its spawner, the lookup
    // service and, while the tick's updates run, an update service.
    ASSERT_TRUE(WaitFor([&] { return echo.Requests().size() >= 1; }, 20s));
    const auto program = static_cast<pid_t>(process.processId());
    const std::vector<pid_t> children = testsupport::DescendantsOf(program);
    ASSERT_GE(children.size(), 2u);
    ASSERT_LE(children.size(), 3u);
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    // Ended: gone, or a zombie that waits for a reaper that is not the program (init's).
    const auto ended = [](pid_t pid) {
        const std::optional<char> state = testsupport::ProcessState(pid);
        return !state || *state == 'Z';
    };
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < deadline &&
           !std::all_of(children.begin(), children.end(), ended))
        std::this_thread::sleep_for(5ms);
    for (pid_t pid : children) EXPECT_TRUE(ended(pid)) << "process " << pid << " still runs";
    process.waitForFinished(5000);
}

// Skips every test where this process could not get a private network namespace, fails them all
// where it got one whose loopback is down.
class PrivateNetwork : public ::testing::Environment {
  public:
    explicit PrivateNetwork(testsupport::PrivateNetworkRun entry) : entry_(std::move(entry)) {}
    void SetUp() override {
        using Outcome = testsupport::PrivateNetworkRun::Outcome;
        if (entry_.outcome == Outcome::Skipped) {
            GTEST_SKIP() << "no private network namespace here: " << entry_.reason;
        }
        ASSERT_EQ(entry_.outcome, Outcome::Ran) << entry_.reason;
    }

  private:
    testsupport::PrivateNetworkRun entry_;
};

}  // namespace
}  // namespace dyndesk::apptest

int main(int argc, char** argv) {
    // Before any thread starts: the servers' threads and the program started as a child are in
    // the namespace only if they begin after this.
    dyndesk::testsupport::PrivateNetworkRun entry = dyndesk::testsupport::EnterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new dyndesk::apptest::PrivateNetwork(std::move(entry)));
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
