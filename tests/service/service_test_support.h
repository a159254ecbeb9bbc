// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The spawners of the service tests, started by their main() before any thread.

#include <memory>
#include <string>

#include "service/spawner.h"

namespace dyndesk::servicetest {

// A spawner as the program starts it, but for that.
const std::shared_ptr<service::Spawner>& PlainSpawner();

// A spawner whose services, once confined, try what they must not be able to do and send one
// message of what happened before they serve: "home: <outcome>; chmod home: <outcome>; ...",
// each outcome "refused" (EACCES or EPERM), "absent" (ENOSYS), "done" or the error number.
// The services of both spawners are killed by a call missing from their allow-list.
const std::shared_ptr<service::Spawner>& ProbingSpawner();

// A spawner whose services, once confined, send their whole environment as a result message
// ("NAME=value" a line) before they serve.
const std::shared_ptr<service::Spawner>& EnvironmentSpawner();

// A spawner whose services are told that their seccomp filter failed.
const std::shared_ptr<service::Spawner>& FloorlessSpawner();

}  // namespace dyndesk::servicetest
