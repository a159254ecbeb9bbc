// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The descriptors a confined process keeps.

#include <string>

namespace dyndesk::confine {

// Puts /dev/null on standard input and output (and on standard error unless `keepStderr`),
// leaving alone the one that is `channelFd` or `alsoKeep`, and closes every other descriptor but
// those two. `alsoKeep` (-1: none) is one that the process still needs for its confinement, a
// Landlock ruleset made before the fork, and closes itself once used. False, with `error` set,
// when one could not be reopened or closed.
bool KeepOnlyChannel(int channelFd, bool keepStderr, std::string& error, int alsoKeep = -1);

}  // namespace dyndesk::confine
