// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace dyndesk::platform {

// What a replacement needs to know of the file it replaces.
struct FileState {
    bool exists = false;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string content;
};

// The whole content of a regular file. False when it is missing, not a regular file, or cannot
// be read; never blocks on a pipe or a device.
bool ReadWholeFile(const std::string& path, std::string& content);

// Finds the file that a replacement of `path` writes (`path` itself, or the file that a symbolic
// link at `path` names) and reads its state. False when the replacement must be refused: a
// directory or another file that is not regular, a file without any write permission bit, a file
// this user may not write or read, a link to nothing.
bool PrepareReplace(const std::string& path, std::string& target, FileState& state);

// Removes the temporary files of replacements of `target` that writers which died before their
// rename left behind; those that living writers hold stay.
void RemoveStaleReplacements(const std::string& target);

// Replaces `target` with `content`: a temporary file in the same folder, flushed to disk, given
// the old file's permission bits (and owner when allowed), renamed over `target`. On any failure
// the temporary file is removed and `target` is left as it was. Stale temporary files of `target`
// are removed first (RemoveStaleReplacements). `beforeRename` (may be empty) is
// called with the temporary file's path just before the rename; false makes the replacement fail.
bool ReplaceFile(const std::string& target, const FileState& state, std::string_view content,
                 const std::function<bool(const std::string&)>& beforeRename);

}  // namespace dyndesk::platform
