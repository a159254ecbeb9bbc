// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace dyndesk::platform {

// A temporary file in the folder of a file that is being written: "<prefix><12 hex digits>.tmp",
// created anew (never an existing name, never through a symbolic link) and locked (flock) for as
// long as its writer lives. The lock is what tells a file in use from one left behind: the system
// releases it when the writer dies, however it dies, so RemoveStaleScratchFiles takes away only
// files whose writer is gone, whatever process and machine wrote them. Unless Keep() is called
// (the file was renamed or linked into place), the name is removed when the object goes.
class ScratchFile {
  public:
    // A new locked file of `mode` (before the umask); nothing when it cannot be created.
    static std::optional<ScratchFile> Create(const std::string& folder, const std::string& prefix,
                                             mode_t mode);

    ScratchFile(ScratchFile&& other) noexcept;
    ScratchFile& operator=(ScratchFile&&) = delete;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    const std::string& path() const { return path_; }
    // The descriptor to write through, until CloseForWriting().
    int fd() const { return write_.get(); }
    // Closes the written descriptor; false when the system reports a failure. The lock stays.
    bool CloseForWriting() { return write_.Close(); }
    // The file now has the name it was written for: its temporary name is no longer removed.
    void Keep() { kept_ = true; }

  private:
    ScratchFile(std::string path, UniqueFd write, UniqueFd lock)
        : path_(std::move(path)), write_(std::move(write)), lock_(std::move(lock)) {}

    std::string path_;
    UniqueFd write_;
    UniqueFd lock_;  // holds the lock until the object goes
    bool kept_ = false;
};

// Removes the files "<prefix><hex digits>.tmp" of `folder` that no living writer holds locked.
// Files this user may not open, and every file where the file system has no locks, are left.
void RemoveStaleScratchFiles(const std::string& folder, const std::string& prefix);

}  // namespace dyndesk::platform
