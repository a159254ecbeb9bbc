// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The spawners first, while the process is single-threaded; then the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "service/frame.h"
#include "tests/service/service_test_support.h"

namespace dyndesk::servicetest {
namespace {

std::shared_ptr<service::Spawner> plain, probing;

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

// Runs in the confined service: a file of the user's and a Unix socket.
void Probe(const std::string& homeFile, int channel) {
    const int file = ::open(homeFile.c_str(), O_RDONLY | O_CLOEXEC);
    std::string report = "home: " + Outcome(file);
    if (file >= 0) ::close(file);
    const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    report += "; unix socket: " + Outcome(unixSocket);
    if (unixSocket >= 0) ::close(unixSocket);
    service::WriteFrame(channel, report);
}

}  // namespace

const std::shared_ptr<service::Spawner>& PlainSpawner() {
    return plain;
}
const std::shared_ptr<service::Spawner>& ProbingSpawner() {
    return probing;
}

}  // namespace dyndesk::servicetest

int main(int argc, char** argv) {
    using namespace dyndesk;
    // A file that the user can read, under the home folder; the confined service must not.
    const std::string homeFile =
        servicetest::HomeFolder() + "/.dyndesk-service-probe-" + std::to_string(::getpid());
    std::ofstream(homeFile) << "the user's own\n";
    servicetest::plain = service::StartSpawner();
    service::SpawnerOptions probing;
    probing.afterConfinement = [homeFile](int channel) { servicetest::Probe(homeFile, channel); };
    servicetest::probing = service::StartSpawner(probing);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    servicetest::plain.reset();
    servicetest::probing.reset();
    std::filesystem::remove(homeFile);
    return result;
}
