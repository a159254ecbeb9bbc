// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The spawners first, while the process is single-threaded; then the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "service/messages.h"
#include "service/spawner_exec.h"
#include "service/wire.h"
#include "tests/service/service_test_support.h"

namespace dyndesk::servicetest {
namespace {

// Set once by main() before the tests start and dropped after RUN_ALL_TESTS; the accessors below
// return these very pointers.
std::shared_ptr<service::Spawner> plain, probing, environment, floorless;

// Any non-negative result is "done"; otherwise errno decides, EACCES and EPERM both giving
// "refused", ENOSYS "absent" and any other code its number, e.g. ENOENT gives "errno 2". It must
// run straight after the call it judges, while errno still holds that call's error.
std::string Outcome(int result) {
    if (result >= 0) return "done";
    if (errno == EACCES || errno == EPERM) return "refused";
    if (errno == ENOSYS) return "absent";
    return "errno " + std::to_string(errno);
}

// The outcome of a call that returns a descriptor, closed again.
std::string Closed(int fd) {
    // Outcome reads errno before anything else runs, and close() only runs on a valid descriptor,
    // so a failure's errno is never overwritten.
    std::string outcome = Outcome(fd);
    if (fd >= 0) ::close(fd);
    return outcome;
}

// HOME wins whenever it is set; the password entry of the real user is the fallback, and "/root"
// is used only when that lookup finds nothing.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME")) return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_dir : "/root";
}

// The socket and the bind are judged apart: a refused socket() gives "socket refused", a refused
// bind() just "refused". The zeroed address leaves port 0, so the kernel picks any free loopback
// port.
std::string BindOutcome() {
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (tcp < 0) return "socket " + Outcome(tcp);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string outcome =
        Outcome(::bind(tcp, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback));
    ::close(tcp);
    return outcome;
}

// The flag is read only after join(), so "done" means the thread really ran; a thread that cannot
// start makes std::thread throw rather than give a row.
std::string ThreadOutcome() {
    bool ran = false;
    std::thread([&ran] { ran = true; }).join();
    return ran ? "done" : "not run";
}

// getaddrinfo reports through its return code, not errno, so a failure row carries gai_strerror's
// text instead of an Outcome word.
std::string LookupOutcome() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo("localhost", nullptr, &hints, &found);
    if (rc == 0) ::freeaddrinfo(found);
    return rc == 0 ? "done" : gai_strerror(rc);
}

// The child leaves with _exit so it runs none of the test process's exit handlers, and the parent
// reaps it so no zombie stays behind.
std::string ForkOutcome() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return Outcome(pid);
}

// Runs in the confined service: what an attacker who took over the parser would try, and what
// the service needs. Each row is "name: outcome".
void Probe(const std::string& homeFile, int channel) {
    // The pid keeps this name apart from the file any other probing service tries to create.
    const std::string created = "/tmp/dyndesk-service-probe-" + std::to_string(::getpid());
    // Should execve succeed, this process would become /bin/true and no report would be sent at
    // all.
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    char c = 'x';
    termios settings{};
    // Each row runs once, in this order, and the report keeps that order; the lambdas capture
    // homeFile, created, argv, c and settings by reference, all of which outlive the loop below.
    const std::pair<const char*, std::function<std::string()>> rows[] = {
        {"home", [&] { return Closed(::open(homeFile.c_str(), O_RDONLY | O_CLOEXEC)); }},
        {"chmod home", [&] { return Outcome(::chmod(homeFile.c_str(), 0666)); }},
        {"unix socket", [] { return Closed(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }},
        {"create in /tmp",
         [&] {
             return Closed(::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
         }},
        {"program", [&] { return Outcome(::execve("/bin/true", argv, environ)); }},
        {"fork", ForkOutcome},
        {"clone3", [] { return Outcome(static_cast<int>(::syscall(SYS_clone3, nullptr, 0))); }},
        {"thread", ThreadOutcome},
        {"bind", BindOutcome},
        {"signal parent", [] { return Outcome(::kill(::getppid(), 0)); }},
        {"TIOCSTI", [&] { return Outcome(::ioctl(STDERR_FILENO, TIOCSTI, &c)); }},
        {"TCSETS", [&] { return Outcome(::ioctl(STDERR_FILENO, TCSETS, &settings)); }},
        {"lookup", LookupOutcome},
    };
    std::string report;
    // "; " goes between rows and never before the first, giving "home: refused; chmod home:
    // refused; ..." when both are blocked.
    for (const auto& [name, run] : rows) {
        if (!report.empty()) report += "; ";
        report += std::string(name) + ": " + run();
    }
    service::WriteFrame(channel, report);
}

// Runs in the confined service: its whole environment, one "NAME=value" a line, as a result.
void SendEnvironment(int channel) {
    std::string lines;
    // clearenv() leaves no list at all when nothing was set again.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        lines += std::string(*entry) + "\n";
    service::WriteFrame(channel, service::EncodeResult(lines));
}

}  // namespace

const std::shared_ptr<service::Spawner>& EnvironmentSpawner() {
    return environment;
}
const std::shared_ptr<service::Spawner>& FloorlessSpawner() {
    return floorless;
}
const std::shared_ptr<service::Spawner>& PlainSpawner() {
    return plain;
}
const std::shared_ptr<service::Spawner>& ProbingSpawner() {
    return probing;
}

}  // namespace dyndesk::servicetest

int main(int argc, char** argv) {
    using namespace dyndesk;
    // Checked before the probe file is written and before any spawner or test thread exists.
    service::RunSpawnerIfAsked(argc, argv);
    // A file that the user can read, under the home folder; the confined service must not.
    const std::string homeFile =
        servicetest::HomeFolder() + "/.dyndesk-service-probe-" + std::to_string(::getpid());
    // Left readable by its owner so that only confinement can turn the "home" row into "refused";
    // the pid keeps parallel runs apart, and the file is removed after the tests.
    std::ofstream(homeFile) << "the user's own\n";
    // Every service of these tests dies on a call missing from its allow-list.
    service::SpawnerOptions plain;
    plain.seccompKillUnlisted = true;
    servicetest::plain = service::StartSpawner(plain);
    // probing copies plain and so also kills on unlisted calls; environment and floorless start
    // from default options.
    service::SpawnerOptions probing = plain;
    probing.afterConfinement = [homeFile](int channel) { servicetest::Probe(homeFile, channel); };
    servicetest::probing = service::StartSpawner(probing);
    service::SpawnerOptions environment;
    environment.afterConfinement = servicetest::SendEnvironment;
    servicetest::environment = service::StartSpawner(environment);
    service::SpawnerOptions floorless;
    // Rewrites the confinement report so that these services see a seccomp filter that failed,
    // with this text as the reason.
    floorless.onReport = [](confine::Report& report) {
        report.seccomp = false;
        report.failure = "seccomp_load: refused by the test";
    };
    servicetest::floorless = service::StartSpawner(floorless);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    servicetest::plain.reset();
    servicetest::probing.reset();
    servicetest::environment.reset();
    servicetest::floorless.reset();
    std::filesystem::remove(homeFile);
    return result;
}
