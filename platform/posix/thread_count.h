// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

namespace dyndesk::platform {

// The threads of the calling process, as /proc/self/task lists them; -1 when it cannot be read.
int ThreadCount();

}  // namespace dyndesk::platform
