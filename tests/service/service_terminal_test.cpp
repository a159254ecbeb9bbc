// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// A service leaves the terminal it was started from: started by a program whose controlling
// terminal is a pseudo-terminal, it has none, and its standard error is a pipe that the spawner
// copies. Each service start gives exactly one status line on the program's standard error,
// whether that is a pipe or a regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/posix/fd_io.h"
#include "service/spawner.h"
#include "service/wire.h"
#include "tests/support/process_tree.h"
#include "tests/support/temp_folder.h"

namespace dyndesk::servicetest {
namespace {

using namespace std::chrono_literals;

// What /proc shows of a running service: "session <own|other> tty <tty_nr> stderr <pipe|...>".
std::string TerminalView(pid_t pid) {
    const std::optional<long long> session = testsupport::StatNumber(pid, 6);
    const std::optional<long long> tty = testsupport::StatNumber(pid, 7);
    std::error_code error;
    const std::string stderrTarget =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/2", error).string();
    return std::string("session ") + (session == pid ? "own" : "other") + " tty " +
           std::to_string(tty.value_or(-1)) + " stderr " +
           (stderrTarget.starts_with("pipe:") ? "pipe" : stderrTarget);
}

// Runs in a child of the test, which is single-threaded there: `output` becomes its standard
// error (and, when `terminal`, its controlling terminal and standard input and output too), then
// a spawner of its own starts `starts` services one after the other. Writes the first one's
// TerminalView on `report`, and ends once its spawner has.
[[noreturn]] void StartServices(int output, bool terminal, int starts, int report) {
    if (terminal && (::setsid() < 0 || ::ioctl(output, TIOCSCTTY, 0) != 0)) ::_exit(2);
    for (int fd = terminal ? 0 : 2; fd <= 2; ++fd) ::dup2(output, fd);
    std::string view = "none started";
    {
        const std::shared_ptr<service::Spawner> spawner = service::StartSpawner();
        for (int i = 0; i < starts; ++i) {
            service::ServiceHandle started = spawner->StartService(
                service::ServiceRole::Lookup, service::TrustPaths::FromEnvironment(), {53});
            const net::Deadline deadline{net::SteadyClock::now() + 10s, {}};
            if (service::ReadFrame(started.channel.get(), &deadline).status !=
                service::FrameRead::Status::Ok)
                ::_exit(3);
            if (i == 0) view = TerminalView(started.pid);
        }
    }  // the spawner ends here, its services and their standard error copied first
    static_cast<void>(platform::WriteAll(report, view));
    ::_exit(0);
}

struct ChildRun {
    std::string view;  // the first service's TerminalView
    int status = -1;
};

// Forks StartServices with `output` and waits for it.
ChildRun RunChild(int output, bool terminal, int starts) {
    int report[2];
    if (::pipe(report) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        StartServices(output, terminal, starts, report[1]);
    }
    ::close(report[1]);
    ChildRun run;
    platform::ReadAll(report[0], run.view);
    ::close(report[0]);
    ::waitpid(child, &run.status, 0);
    return run;
}

int StatusLines(const std::string& text) {
    int lines = 0;
    for (std::size_t at = text.find("dyndesk network service: "); at != std::string::npos;
         at = text.find("dyndesk network service: ", at + 1)) {
        if (at == 0 || text[at - 1] == '\n') ++lines;
    }
    return lines;
}

TEST(ServiceTerminal, AServiceStartedFromATerminalHasNoneAndWritesIntoAPipe) {
    if (::geteuid() != 0) GTEST_SKIP() << "reading a service's descriptors needs root";
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    const ChildRun run = RunChild(terminal, /*terminal=*/true, 1);
    ::close(terminal);
    ::close(master);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.view, "session own tty 0 stderr pipe");
}

TEST(ServiceTerminal, EachServiceStartGivesOneStatusLineOnAPipeAndOnAFile) {
    constexpr int kStarts = 3;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const ChildRun piped = RunChild(pipe[1], false, kStarts);
    ::close(pipe[1]);
    std::string text;
    platform::ReadAll(pipe[0], text);
    ::close(pipe[0]);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(StatusLines(text), kStarts) << text;

    const testsupport::TempFolder folder;
    const std::string log = folder.File("session.log");
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    const ChildRun filed = RunChild(file, false, kStarts);
    ::close(file);
    EXPECT_EQ(filed.status, 0);
    std::string logged;
    const int in = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    platform::ReadAll(in, logged);
    ::close(in);
    EXPECT_EQ(StatusLines(logged), kStarts) << logged;
}

}  // namespace
}  // namespace dyndesk::servicetest
