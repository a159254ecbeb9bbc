// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/posix/thread_count.h"

#include <dirent.h>

#include <memory>

namespace dyndesk::platform {

// Each thread of the process appears as one entry of /proc/self/task.
int ThreadCount() {
    // The deleter closes the directory on every return.
    const std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir("/proc/self/task"), ::closedir);
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks.get())) {
        // Entries whose names start with '.' ("." and "..") are skipped.
        if (entry->d_name[0] != '.') ++count;
    }
    return count;
}

}  // namespace dyndesk::platform
