// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/posix/unique_fd.h"

namespace dyndesk::platform {

// The settings file sits beside the executable, and a user may copy the program into a folder
// that other accounts can write: a shared folder, /tmp, a stick mounted for all. There another
// account could plant a link to one of the user's files, a device node, or a file of its own. So
// the file is used only when it is a regular file of this account, reached without following a
// link, in a folder where no other account can put or take away names:
// - the folder is not writable by others, unless it has the sticky bit (as /tmp has), where
//   only the owner of a name may remove or replace it;
// - a folder that its group can write is taken when that group is the account's own primary
//   group (Debian's private groups with umask 002), and refused for any other group unless it
//   is sticky.

// The account that the file must belong to.
struct FileAccount {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The account this process runs as (its effective ids).
FileAccount CurrentAccount();

// Whether a folder, as fstat describes it, may hold the account's settings file.
bool FolderTrusted(const struct stat& folder, const FileAccount& account);

// Whether a file, as fstat describes it without following a link, may be used: a regular file
// that the account owns.
bool FileTrusted(const struct stat& file, const FileAccount& account);

enum class FileCheck {
    Usable,   // a regular file of the account, in a trusted folder
    Missing,  // no such name, or no such folder
    Refused,  // anything else: a link, another kind of file, another account's file, a folder
              // that others can write, a folder in the folder's place, a file that may not be read
};

struct TrustedFile {
    FileCheck check = FileCheck::Refused;
    UniqueFd fd;        // open for reading when Usable
    struct stat st {};  // of the open descriptor when Usable
};

// Looks at `path` without opening it: Usable, Missing or Refused as above.
FileCheck CheckTrustedFile(const std::string& path, const FileAccount& account = CurrentAccount());

// Opens `path` for reading when it is Usable. The name is looked at first without following a
// link, so that a device node or a pipe is never opened; the open itself does not follow a link
// and does not block, and the descriptor's fstat must show the same regular file of the account.
TrustedFile OpenTrustedFile(const std::string& path, const FileAccount& account = CurrentAccount());

}  // namespace dyndesk::platform
