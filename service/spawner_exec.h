// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// A spawner started as a fresh image of the program: the program's own file executed again, in
// a child of the window, with a marker that only the program passes.

#include <sys/types.h>

#include "platform/posix/unique_fd.h"

namespace dyndesk::service {

// The program's own file, opened O_PATH and close-on-exec; empty when the system refuses.
platform::UniqueFd OpenOwnExecutable();

// Forks a child that executes `executable` as a spawner with `spawnerEnd` as its channel; the
// child's pid, or -1. Only async-signal-safe calls run between the fork and the exec, so the
// calling process may run other threads.
pid_t ExecSpawner(int executable, int spawnerEnd);

// Call first in every main() that starts spawners. When this process is a spawner that the
// program executed (argv[0] is the marker, and the channel on its fixed descriptor is a socket
// whose peer is this process's parent), runs it and never returns; otherwise returns at once
// and reads nothing more of argv.
void RunSpawnerIfAsked(int argc, char** argv);

}  // namespace dyndesk::service
