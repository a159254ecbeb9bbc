// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace dyndesk::testsupport {

namespace {

// Reads one line ("\n" left out); empty on end of stream, error or after `timeoutMs`.
std::string ReadLine(int fd, int timeoutMs) {
    // One byte at a time, so nothing after the newline is taken off the pipe and the next reply
    // stays whole; the timeout applies to each byte, not to the line.
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A timeout or a poll error drops any partial line and returns empty.
        if (poll(&p, 1, timeoutMs) <= 0) return {};
        char c;
        if (read(fd, &c, 1) != 1) return {};
        if (c == '\n') return line;
        line += c;
    }
}

void WriteText(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        // Returns at the first failed write; as the constructor ignores SIGPIPE by default, a
        // closed pipe gives an error here rather than ending the parent.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void RunChild(std::vector<ServerEntry> entries, int in, int out) {
    // The kernel sends the child SIGTERM when its parent thread dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::chrono::milliseconds longest{0};
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    try {
        for (auto& s : entries) {
            // The child runs as long as the longest lifetime among the entries.
            longest = std::max(longest, s.options.lifetime);
            servers.push_back(std::make_unique<ScriptedServer>(s.options, s.respond));
        }
    } catch (const std::exception& e) {
        // The parent stops reading at "error" and so finds fewer ports than servers.
        WriteText(out, std::string("error ") + e.what() + "\n");
        _exit(1);
    }
    std::string ports;
    // One line of ports, each followed by a blank, in entry order, e.g. "40001 40002 ".
    for (auto& s : servers) ports += std::to_string(s->port()) + " ";
    WriteText(out, ports + "\n");

    auto until = std::chrono::steady_clock::now() + longest;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{in, POLLIN, 0};
        // poll takes an int of milliseconds, so the wait is capped at 60 s; a timeout loops back
        // to compute what is left.
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (r == 0) continue;
        char c;
        // Each byte from the parent asks for one line of counts; end of stream comes when the
        // parent closes its end.
        if (r < 0 || read(in, &c, 1) != 1) break;  // the parent is done (or gone)
        std::string counts;
        for (auto& s : servers) counts += std::to_string(s->Connections()) + " ";
        WriteText(out, counts + "\n");
    }
    // The servers are destroyed here because _exit runs no destructors.
    servers.clear();
    // _exit: the parent's exit handlers (the test certificates' clean-up) are not the child's.
    _exit(0);
}

}  // namespace

ServerProcess::ServerProcess(std::vector<ServerEntry> servers) {
    // Asking a child that has gone must not kill the parent.
    struct sigaction old {};
    // Only the default action is replaced; a handler the test installed is kept.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0) throw std::runtime_error("ServerProcess: pipe failed");
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]);
        close(down[1]);
        throw std::runtime_error("ServerProcess: pipe failed");
    }
    // Taken before `servers` is moved into the child.
    std::size_t count = servers.size();
    child_ = fork();
    if (child_ < 0) {
        for (int fd : {down[0], down[1], up[0], up[1]}) close(fd);
        throw std::runtime_error("ServerProcess: fork failed");
    }
    if (child_ == 0) {
        close(down[1]);
        close(up[0]);
        RunChild(std::move(servers), down[0], up[1]);
    }
    // Each side closes the ends it does not use, so that closing toChild_ gives the child end of
    // stream.
    close(down[0]);
    close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
    // Waits up to 10 s for the port line; a timeout gives an empty line and so no ports.
    std::istringstream line(ReadLine(fromChild_, 10000));
    std::string word;
    while (line >> word) {
        if (word == "error") break;
        ports_.push_back(static_cast<std::uint16_t>(std::stoi(word)));
    }
    if (ports_.size() != count) {
        // The destructor does not run for a constructor that throws, so the child is stopped here.
        Stop();
        throw std::runtime_error("ServerProcess: the servers did not start");
    }
}

ServerProcess::~ServerProcess() {
    Stop();
}

void ServerProcess::Stop() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
    if (fromChild_ >= 0) close(fromChild_);
    fromChild_ = -1;
    if (child_ > 0) {
        // The child stops within its servers' stop time once its pipe has closed.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(child_, nullptr, WNOHANG) == child_) {
                child_ = -1;
                return;
            }
            usleep(20000);
        }
        kill(child_, SIGKILL);
        // The blocking wait reaps the killed child, so no zombie is left behind.
        waitpid(child_, nullptr, 0);
        child_ = -1;
    }
}

int ServerProcess::Connections(std::size_t server) const {
    if (toChild_ < 0) return -1;
    // One byte asks for a line holding every server's count.
    WriteText(toChild_, "c");
    std::istringstream line(ReadLine(fromChild_, 5000));
    int n = -1;
    // Reads server + 1 numbers and keeps the last: for server 1 and reply "3 5 " it returns 5; a
    // short reply gives -1.
    for (std::size_t i = 0; i <= server; ++i)
        if (!(line >> n)) return -1;
    return n;
}

}  // namespace dyndesk::testsupport
