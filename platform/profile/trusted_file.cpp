// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/profile/trusted_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/path_parts.h"

namespace dyndesk::platform {
namespace {

// The file's folder, open, and the file's name in it; `check` says why there is none.
struct FolderOpen {
    UniqueFd folder;
    std::string name;
    FileCheck check = FileCheck::Refused;
    struct stat st {};  // of the file, not following a link, when Usable
};

// Starts Refused and changes only on a found cause: an empty path or one ending in '/' stays
// Refused, a missing folder or name gives Missing, and Usable needs both the folder and the file
// to pass their checks.
FolderOpen LookAt(const std::string& path, const FileAccount& account) {
    FolderOpen out;
    if (path.empty() || path.back() == '/') return out;
    out.name = BaseNameOf(path);
    out.folder = UniqueFd(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (out.folder.get() < 0) {
        // Only ENOENT counts as Missing; any other error, such as ENOTDIR from O_DIRECTORY when a
        // file stands where the folder should be, stays Refused.
        if (errno == ENOENT) out.check = FileCheck::Missing;
        return out;
    }
    struct stat folder {};
    if (::fstat(out.folder.get(), &folder) != 0 || !FolderTrusted(folder, account)) return out;
    // With AT_SYMLINK_NOFOLLOW a link is described itself, so FileTrusted refuses it as not a
    // regular file.
    if (::fstatat(out.folder.get(), out.name.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) out.check = FileCheck::Missing;
        return out;
    }
    if (FileTrusted(out.st, account)) out.check = FileCheck::Usable;
    return out;
}

}  // namespace

FileAccount CurrentAccount() {
    return FileAccount{::geteuid(), ::getegid()};
}

bool FolderTrusted(const struct stat& folder, const FileAccount& account) {
    if (!S_ISDIR(folder.st_mode)) return false;
    // Sticky is tested before the write bits, so a world-writable sticky folder such as /tmp
    // passes.
    if ((folder.st_mode & S_ISVTX) != 0) return true;
    if ((folder.st_mode & S_IWOTH) != 0) return false;
    // A folder of mode 0775 passes for an account whose gid equals the folder's group, and is
    // refused for any other gid.
    return (folder.st_mode & S_IWGRP) == 0 || folder.st_gid == account.gid;
}

bool FileTrusted(const struct stat& file, const FileAccount& account) {
    return S_ISREG(file.st_mode) && file.st_uid == account.uid;
}

FileCheck CheckTrustedFile(const std::string& path, const FileAccount& account) {
    return LookAt(path, account).check;
}

TrustedFile OpenTrustedFile(const std::string& path, const FileAccount& account) {
    TrustedFile out;
    FolderOpen look = LookAt(path, account);
    out.check = look.check;
    if (look.check != FileCheck::Usable) return out;
    // Until the opened descriptor passes, a failure here gives Refused, never the Usable that
    // LookAt gave.
    out.check = FileCheck::Refused;
    UniqueFd fd(::openat(look.folder.get(), look.name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // A changed device or inode means the name was swapped after LookAt, so the new file is
    // refused.
    if (fd.get() < 0 || ::fstat(fd.get(), &out.st) != 0 || !FileTrusted(out.st, account) ||
        out.st.st_dev != look.st.st_dev || out.st.st_ino != look.st.st_ino) {
        return out;
    }
    out.fd = std::move(fd);
    out.check = FileCheck::Usable;
    return out;
}

}  // namespace dyndesk::platform
