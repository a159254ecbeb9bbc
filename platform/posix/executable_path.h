// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>

namespace dyndesk::platform {

// The running executable's full path, whatever its length, as the kernel reports it in
// /proc/self/exe; without /proc, the name the program was started by, made absolute. Empty when
// neither is known.
std::string ExecutablePath();

// A path read from /proc/self/exe without the " (deleted)" mark that the kernel appends once the
// executable was replaced (an upgrade) or removed while it runs: the program keeps the name it
// was started by. A file that exists under the marked name keeps its name.
std::string WithoutDeletedMark(std::string path);

}  // namespace dyndesk::platform
