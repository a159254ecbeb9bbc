// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// Another account drops plugin folders beside the executable, or in a folder that Qt's plugin
// variable names: nothing in them is even opened, not while the application object is built
// (the display plugin, its theme, the style), nor later (image formats). Qt keeps what it found
// once the first application object has looked, so each run is a fresh process that builds
// none before the program's own: this executable run anew with the one disabled test below.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/run.h"
#include "platform/posix/unique_fd.h"
#include "tests/app/window_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pki.h"

namespace dyndesk::apptest {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

constexpr const char* kProgramRun = "PlantedPlugins.DISABLED_ProgramRunsAndCloses";

// The program's whole run, as the fresh process runs it.
TEST(PlantedPlugins, DISABLED_ProgramRunsAndCloses) {
    const testsupport::TrustTestCa trust;
    ScriptedService echo{true};
    const SettingsFolder folder;
    echo.Set(Reply(200, "203.0.113.7"));
    app::AppSeams seams = TestSeams(folder, echo.port(), std::chrono::seconds(5));
    seams.onShown = [](TForm1& w) { QTimer::singleShot(0, &w, &QWidget::close); };
    char name[] = "dyndesk";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app::RunDyndesk(1, argv, seams), 0);
}

// Plugin folders of every kind the window loads, each with a file that is no plugin, under
// `top`, watched for any open or read; removed again at the end.
class PlantedFolders {
  public:
    explicit PlantedFolders(const fs::path& top)
        : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const char* kind : {"platforms", "platformthemes", "styles", "imageformats"}) {
            const fs::path folder = top / kind;
            if (fs::exists(folder)) continue;  // not ours to plant in
            fs::create_directory(folder);
            planted_.push_back(folder);
            std::ofstream(folder / "libdyndesk-planted.so") << "not a plugin\n";
            if (::inotify_add_watch(watch_.get(), folder.c_str(), IN_OPEN | IN_ACCESS) < 0) {
                unwatched_ = true;
            }
        }
    }
    ~PlantedFolders() {
        for (const fs::path& folder : planted_) fs::remove_all(folder);
    }
    PlantedFolders(const PlantedFolders&) = delete;
    PlantedFolders& operator=(const PlantedFolders&) = delete;

    // Folders planted, each watched; 0 when one could not be watched.
    std::size_t count() const { return unwatched_ ? 0 : planted_.size(); }
    bool opened() const {
        char events[4096];
        return ::read(watch_.get(), events, sizeof events) > 0;
    }

  private:
    UniqueFd watch_;
    std::vector<fs::path> planted_;
    bool unwatched_ = false;
};

// This executable run anew with the program's run alone, QT_PLUGIN_PATH set to `pluginPath`
// or unset; its exit status.
int RunFreshProcess(const std::optional<std::string>& pluginPath) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "QT_PLUGIN_PATH=", 15) != 0) variables.emplace_back(*entry);
    }
    if (pluginPath) variables.push_back("QT_PLUGIN_PATH=" + *pluginPath);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + kProgramRun;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PlantedPlugins, NoPluginFolderBesideTheExecutableOrOnQtsPathIsOpened) {
    const fs::path exeDir =
        QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath().toStdString();
    const testsupport::TempFolder other{"plugin-path"};
    const struct {
        const char* what;
        std::optional<std::string> pluginPath;
    } cases[] = {
        {"QT_PLUGIN_PATH unset", std::nullopt},
        {"QT_PLUGIN_PATH naming an existing folder", other.path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlantedFolders besideExecutable(exeDir);
        const PlantedFolders onQtsPath(other.path());
        ASSERT_GT(besideExecutable.count(), 0u);
        ASSERT_GT(onQtsPath.count(), 0u);
        EXPECT_EQ(RunFreshProcess(c.pluginPath), 0);
        EXPECT_FALSE(besideExecutable.opened())
            << "a plugin folder beside the executable was opened";
        EXPECT_FALSE(onQtsPath.opened()) << "a plugin folder on QT_PLUGIN_PATH was opened";
    }
}

}  // namespace
}  // namespace dyndesk::apptest

int main(int argc, char** argv) {
    // Before any thread: the windows' network services come from this spawner.
    dyndesk::apptest::UseSpawner(dyndesk::service::StartSpawner());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
