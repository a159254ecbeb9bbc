// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The running dyndesk window, as the program runs it, with the benchmark's seams: the loopback
// echo service, a short tick and a settings folder of its own. As in the program's main(), the
// network service's spawner is forked first, and every lookup runs in its service. The figures
// are those of the three processes together (window_probe.h), each one's own as well. Started by
// window_bench.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "app/main_window.h"
#include "app/run.h"
#include "bench/app/process_stats.h"
#include "bench/app/window_probe.h"
#include "platform/posix/unique_fd.h"
#include "service/spawner.h"
#include "service/spawner_exec.h"

namespace {

using dyndesk::bench::Probe;

// The spawner, and the service that it runs (none before the first call, one after).
std::vector<Probe::Helper> Helpers(pid_t spawner) {
    std::vector<Probe::Helper> helpers{{"spawner", spawner}};
    for (const pid_t child : dyndesk::bench::ChildrenOf(spawner))
        helpers.push_back({"service", child});
    return helpers;
}

// Ends the service with SIGTERM and waits until it is gone. The spawner stops a service with
// SIGKILL, which under valgrind would take the service's count along; on SIGTERM valgrind
// writes it. Its end is seen by a pidfd, or, where valgrind does not pass pidfd_open on, by its
// entry in /proc going once the spawner has reaped it.
void EndService(pid_t spawner) {
    for (const pid_t service : dyndesk::bench::ChildrenOf(spawner)) {
        const dyndesk::platform::UniqueFd ended(
            static_cast<int>(::syscall(SYS_pidfd_open, service, 0)));
        if (::kill(service, SIGTERM) != 0) continue;
        if (ended.get() >= 0) {
            pollfd watched{ended.get(), POLLIN, 0};
            while (::poll(&watched, 1, 120'000) < 0 && errno == EINTR) {
            }
            continue;
        }
        const std::string entry = "/proc/" + std::to_string(service) + "/stat";
        for (int i = 0; i < 12'000 && ::access(entry.c_str(), F_OK) == 0; ++i) ::usleep(10'000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    dyndesk::service::RunSpawnerIfAsked(argc, argv);
    const dyndesk::bench::ProbeOptions o = dyndesk::bench::ParseProbeOptions(argc, argv);
    // First of all, while the process is single-threaded, as the program's main() does.
    dyndesk::service::SpawnerOptions spawnerOptions;
    if (o.landlockAbi >= 0) spawnerOptions.landlockAbiCeiling = o.landlockAbi;
    dyndesk::app::AppSeams seams;
    seams.spawner = dyndesk::service::StartSpawner(spawnerOptions);
    const pid_t spawner = seams.spawner->pid();

    Probe probe(o);
    probe.helpers = [spawner] { return Helpers(spawner); };
    probe.beforeQuit = [spawner] { EndService(spawner); };
    seams.echo.host = "localhost";
    seams.echo.port = static_cast<std::uint16_t>(o.echoPort);
    seams.tick = std::chrono::milliseconds(o.intervalMs);
    seams.location = [dir = o.dir] {
        return dyndesk::settings::SettingsLocation{dir + "/dyndesk.ini", dir + "/dyndesk.key"};
    };
    seams.onCreated = [&probe](TForm1& window) {
        QObject::connect(&window, &TForm1::tickEnded, [&probe] { probe.OnTick(); });
    };
    seams.onShown = [&probe](TForm1& window) {
        probe.logLines = [&window] { return window.Memo1->blockCount(); };
        probe.WhenLoopRuns();
    };
    char* args[] = {argv[0], nullptr};
    dyndesk::app::RunDyndesk(1, args, seams);
    return probe.Print();
}
