// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The program's whole run in this process: start-up order, the first tick before the window is
// shown, the focus, the error report before the window, and closing.
#include "app/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/last_ip.h"
#include "app/main_window.h"
#include "service/spawner_exec.h"
#include "tests/app/window_support.h"
#include "tests/support/test_pki.h"

namespace dyndesk::apptest {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Run : public ::testing::Test {
  protected:
    void SetUp() override { app::LastIp().clear(); }

    app::AppSeams Seams(std::chrono::milliseconds tick = 5s) {
        return TestSeams(folder, echo.port(), tick);
    }
    int RunProgram(const app::AppSeams& seams) {
        char name[] = "dyndesk";
        char arg[] = "-platform";  // not read: the program takes no arguments
        char value[] = "nonexistent";
        char* argv[] = {name, arg, value, nullptr};
        return app::RunDyndesk(3, argv, seams);
    }

    testsupport::TrustTestCa trust;
    ScriptedService echo{true};
    SettingsFolder folder;
};

TEST_F(Run, FirstTickEndsBeforeTheWindowShowsWithTheFocusInTheUserName) {
    echo.Set(Reply(200, "203.0.113.7"));
    WriteFile(folder.conf(), "[OVH]\r\nUserName=someone\r\n");
    const std::string before = ReadFile(folder.conf());
    bool visibleAtCreate = true;
    std::vector<std::string> logWhenShown;
    QString focus;
    QString title;
    QString userName;
    int ticks = 0;
    app::AppSeams seams = Seams();
    seams.onCreated = [&](TForm1& w) {
        visibleAtCreate = w.isVisible();
        QObject::connect(&w, &TForm1::tickEnded, [&] { ++ticks; });
    };
    seams.onShown = [&](TForm1& w) {
        logWhenShown = LogEntries(*w.Memo1);
        title = w.windowTitle();
        userName = w.Edit1->text();
        // The focus lands once the loop runs; look then, and close the window.
        QTimer::singleShot(50, &w, [&focus, &w] {
            QWidget* f = QApplication::focusWidget();
            focus = f != nullptr ? f->objectName() : QString("none");
            w.close();
        });
    };
    EXPECT_EQ(RunProgram(seams), 0);
    EXPECT_FALSE(visibleAtCreate);
    EXPECT_EQ(ticks, 1);
    ASSERT_FALSE(logWhenShown.empty());
    EXPECT_EQ(logWhenShown[0], "IP change : 203.0.113.7");
    EXPECT_EQ(logWhenShown.size(), 3u);
    EXPECT_EQ(title, "Form1");
    EXPECT_EQ(userName, "someone");
    EXPECT_EQ(focus, "Edit1");
    // Closing writes nothing.
    EXPECT_EQ(ReadFile(folder.conf()), before);
}

TEST_F(Run, RefusedSettingsFileIsReportedBeforeTheWindowThenTheTimerTicks) {
    echo.Set(Reply(200, "203.0.113.7"));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.conf())));
    std::unique_ptr<BoxCloser> closer;
    std::vector<BoxSeen> seen;
    int ticksBeforeShown = -1;
    int ticks = 0;
    app::AppSeams seams = Seams(100ms);
    seams.onCreated = [&](TForm1& w) {
        closer = std::make_unique<BoxCloser>(nullptr, &w);
        QObject::connect(&w, &TForm1::tickEnded, [&] { ++ticks; });
    };
    seams.onShown = [&](TForm1& w) {
        seen = closer->seen();
        ticksBeforeShown = ticks;
        EXPECT_EQ(w.Edit1->text(), "");
        auto* poll = new QTimer(&w);
        QObject::connect(poll, &QTimer::timeout, &w, [&] {
            if (ticks >= 1 || echo.Requests().size() >= 1) w.close();
        });
        poll->start(10);
    };
    EXPECT_EQ(RunProgram(seams), 0);
    closer.reset();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "app_run_test");
    EXPECT_EQ(seen[0].text.toStdString(), "Impossible d'écrire dans " + folder.conf() + ".");
    EXPECT_FALSE(seen[0].mainWindowVisible);
    EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
    // The start-up tick was not run; the first one came from the timer.
    EXPECT_LE(ticksBeforeShown, 1);
    EXPECT_GE(ticks, 1);
    EXPECT_FALSE(echo.Requests().empty());
}

TEST_F(Run, PluginsComeFromTheSystemFolderAloneWhateverLiesBesideTheExecutable) {
    // A qt.conf beside the executable that points Qt elsewhere: the embedded one is read instead.
    const QString exeDir =
        QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
    const QString diskConf = exeDir + QStringLiteral("/qt.conf");
    QFile::remove(diskConf);  // one that a run which died left
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } const removeAtEnd{diskConf};
    {
        QFile conf(diskConf);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPrefix=/nonexistent\nPlugins=/nonexistent/plugins\n");
    }
    echo.Set(Reply(200, "203.0.113.7"));
    QStringList paths;
    QString pluginsPath;
    app::AppSeams seams = Seams();
    seams.onShown = [&](TForm1& w) {
        paths = QCoreApplication::libraryPaths();
        pluginsPath = QLibraryInfo::path(QLibraryInfo::PluginsPath);
        QTimer::singleShot(0, &w, &QWidget::close);
    };
    EXPECT_EQ(RunProgram(seams), 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/qt/etc/qt.conf")));
    EXPECT_EQ(pluginsPath, QStringLiteral(DYNDESK_QT_PLUGINS));
    EXPECT_EQ(paths, QStringList{QStringLiteral(DYNDESK_QT_PLUGINS)});
    EXPECT_FALSE(paths.contains(exeDir));
}

}  // namespace
}  // namespace dyndesk::apptest

int main(int argc, char** argv) {
    dyndesk::service::RunSpawnerIfAsked(argc, argv);
    // Before any thread: the windows' network services come from this spawner.
    dyndesk::apptest::UseSpawner(dyndesk::service::StartSpawner());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
