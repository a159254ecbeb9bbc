// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// What every process of the service does with its parent and its children.

#include <sys/types.h>

#include <string>

#include "platform/posix/unique_fd.h"

namespace dyndesk::service {

// Ends this process when `parent` (the thread that forked it) ends, even by SIGKILL; ends it
// at once when `parent` is already gone.
void DieWithParent(pid_t parent);

// Waits for the child `pid` to end and reaps it; nothing for a pid <= 0.
void Reap(pid_t pid);

// A descriptor that becomes readable when the process `pid` ends; empty where the kernel (or
// a tool running the program, such as valgrind) offers no pidfd.
platform::UniqueFd OpenPidfd(pid_t pid);

// Zeroes a text that held a secret, in a way the compiler keeps.
void ClearSecret(std::string& text);

}  // namespace dyndesk::service
