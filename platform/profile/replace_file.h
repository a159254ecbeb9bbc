// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/posix/write_step.h"

namespace dyndesk::platform {

// What a replacement needs to know of the file it replaces.
struct FileState {
    bool exists = false;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string content;
};

// The whole content of the file at `path` when trusted_file.h finds it Usable. False when it is
// missing, refused (a link, not a regular file, another account's, in a folder that others can
// write) or cannot be read; never opens a pipe or a device.
bool ReadWholeFile(const std::string& path, std::string& content);

// Reads the state of the file that a replacement of `path` replaces. True for a missing file (a
// new file) and for a Usable one; false when the replacement must be refused: every file that
// trusted_file.h refuses (a link is never followed), a file without any write permission bit, a
// file this user may not write or read.
bool PrepareReplace(const std::string& path, FileState& state);

// Removes the temporary files of replacements of `target` that writers which died before their
// rename left behind; those that living writers hold stay.
void RemoveStaleReplacements(const std::string& target);

// Test seams of the file replacement. `beforeRename` is called once the new content is complete
// and flushed in the temporary file, just before it is renamed over the file; returning false
// stands for a failure at that point (a crash, a kill, a full disk). `beforeStep` is called
// before each step of the replacement (write_step.h). Either may be empty.
struct ProfileReplaceHooks {
    std::function<bool(const std::string& tempPath)> beforeRename;
    WriteStepHook beforeStep;
};

// Replaces `target` with `content`: a temporary file in the same folder, created 0600, written,
// given the old file's permission bits without the write bits of group and others (and its group
// when allowed), flushed to disk, renamed over `target`, and the folder flushed so that the new
// name lasts. A failure before the rename removes the temporary file and leaves `target` as it
// was; a failed flush of the folder leaves the new content in place but still fails the write,
// which may not last. Stale temporary files of `target` are removed first
// (RemoveStaleReplacements).
bool ReplaceFile(const std::string& target, const FileState& state, std::string_view content,
                 const ProfileReplaceHooks& hooks);

}  // namespace dyndesk::platform
