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

// Replaces `target` with `content`: a temporary file in the same folder, created 0600, flushed to
// disk, given the old file's permission bits without the write bits of group and others (and its
// group when allowed), renamed over `target`. On any failure
// the temporary file is removed and `target` is left as it was. Stale temporary files of `target`
// are removed first (RemoveStaleReplacements). `beforeRename` (may be empty) is
// called with the temporary file's path just before the rename; false makes the replacement fail.
bool ReplaceFile(const std::string& target, const FileState& state, std::string_view content,
                 const std::function<bool(const std::string&)>& beforeRename);

}  // namespace dyndesk::platform
