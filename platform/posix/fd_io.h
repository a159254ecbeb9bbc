// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Whole reads and writes of a blocking file descriptor, going on after a signal, and the sync
// that makes a new name in a folder last.

#include <cstddef>
#include <string>
#include <string_view>

namespace dyndesk::platform {

// Writes all of `data`; false on an error or a write that takes nothing.
bool WriteAll(int fd, std::string_view data);

// Reads exactly `size` bytes into `buffer`; false on an error or an end before them.
bool ReadExactly(int fd, void* buffer, std::size_t size);

// Reads to the end of the file into `content`, which it clears first; false on an error.
bool ReadAll(int fd, std::string& content);

// Whether `path`, not following a link, still names the file open at `fd`.
bool NameHoldsFile(const std::string& path, int fd);

// Flushes the folder's entries to the disk, so that a name just made in it survives a crash.
// False when the folder cannot be opened or the flush fails: the name may not last.
bool SyncFolder(const std::string& folder);

}  // namespace dyndesk::platform
