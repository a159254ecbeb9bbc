// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The spawners first, while the process is single-threaded; then the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "service/frame.h"
#include "service/messages.h"
#include "service/spawner_exec.h"
#include "tests/service/service_test_support.h"

namespace dyndesk::servicetest {
namespace {

std::shared_ptr<service::Spawner> plain, probing, environment, floorless;

std::string Outcome(int result) {
    if (result >= 0) return "done";
    if (errno == EACCES || errno == EPERM) return "refused";
    return "errno " + std::to_string(errno);
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME")) return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_dir : "/root";
}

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

// Runs in the confined service: a file of the user's, a Unix socket, a new file in /tmp, a
// program, a TCP port of its own and a signal to its parent.
void Probe(const std::string& homeFile, int channel) {
    const int file = ::open(homeFile.c_str(), O_RDONLY | O_CLOEXEC);
    std::string report = "home: " + Outcome(file);
    if (file >= 0) ::close(file);
    const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    report += "; unix socket: " + Outcome(unixSocket);
    if (unixSocket >= 0) ::close(unixSocket);
    const std::string created = "/tmp/dyndesk-service-probe-" + std::to_string(::getpid());
    const int made = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    report += "; create in /tmp: " + Outcome(made);
    if (made >= 0) ::close(made);
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    report += "; program: " + Outcome(::execve("/bin/true", argv, environ));
    report += "; bind: " + BindOutcome();
    report += "; signal parent: " + Outcome(::kill(::getppid(), 0));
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
    service::RunSpawnerIfAsked(argc, argv);
    // A file that the user can read, under the home folder; the confined service must not.
    const std::string homeFile =
        servicetest::HomeFolder() + "/.dyndesk-service-probe-" + std::to_string(::getpid());
    std::ofstream(homeFile) << "the user's own\n";
    servicetest::plain = service::StartSpawner();
    service::SpawnerOptions probing;
    probing.afterConfinement = [homeFile](int channel) { servicetest::Probe(homeFile, channel); };
    servicetest::probing = service::StartSpawner(probing);
    service::SpawnerOptions environment;
    environment.afterConfinement = servicetest::SendEnvironment;
    servicetest::environment = service::StartSpawner(environment);
    service::SpawnerOptions floorless;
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
