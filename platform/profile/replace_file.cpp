// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/profile/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/posix/fd_io.h"
#include "platform/posix/path_parts.h"
#include "platform/posix/scratch_file.h"
#include "platform/posix/unique_fd.h"
#include "platform/profile/trusted_file.h"

namespace dyndesk::platform {
namespace {

// The temporary files of a replacement of "client.ini" are ".client.ini.<hex>.tmp".
std::string ScratchPrefix(const std::string& target) {
    std::string prefix = ".";
    prefix.append(BaseNameOf(target)).append(".");
    return prefix;
}

// The old file is this account's; its group is kept where this user may give it (a group of the
// user's, or any for the superuser). The permission bits come after the owner, whose change
// clears the set-id bits; a file system without modes keeps 0600.
void KeepOwnerAndMode(int fd, const FileState& state) {
    const bool ownerKept = ::fchown(fd, state.owner, state.group) == 0;
    static_cast<void>(ownerKept);
    ::fchmod(fd, state.mode & ~static_cast<mode_t>(S_IWGRP | S_IWOTH));
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& content) {
    const TrustedFile file = OpenTrustedFile(path);
    return file.check == FileCheck::Usable && ReadAll(file.fd.get(), content);
}

bool PrepareReplace(const std::string& path, FileState& state) {
    const TrustedFile file = OpenTrustedFile(path);
    if (file.check == FileCheck::Missing) return true;  // a new file
    if (file.check != FileCheck::Usable) return false;
    // The permission bits are checked here and not left to the system, so that a file without
    // any write bit is refused for every user, the superuser too. The file is this account's, so
    // its owner bit says whether it may be written.
    const mode_t mode = file.st.st_mode;
    if ((mode & 0222) == 0 || (::geteuid() != 0 && (mode & S_IWUSR) == 0)) return false;
    state.exists = true;
    state.mode = mode & 07777;
    state.owner = file.st.st_uid;
    state.group = file.st.st_gid;
    return ReadAll(file.fd.get(), state.content);
}

void RemoveStaleReplacements(const std::string& target) {
    RemoveStaleScratchFiles(FolderOf(target), ScratchPrefix(target));
}

bool ReplaceFile(const std::string& target, const FileState& state, std::string_view content,
                 const ProfileReplaceHooks& hooks) {
    const std::string folder = FolderOf(target);
    RemoveStaleReplacements(target);
    // The file holds the user's server, name and sealed password: a new file is private, and a
    // replacement starts private and then takes the old file's bits but the write bits of group
    // and others.
    if (StepRefused(hooks.beforeStep, WriteStep::CreateTemporary)) return false;
    std::optional<ScratchFile> temp = ScratchFile::Create(folder, ScratchPrefix(target), 0600);
    if (!temp) return false;

    if (StepRefused(hooks.beforeStep, WriteStep::WriteData) || !WriteAll(temp->fd(), content)) {
        return false;
    }
    if (state.exists) KeepOwnerAndMode(temp->fd(), state);
    if (StepRefused(hooks.beforeStep, WriteStep::SyncData) || ::fsync(temp->fd()) != 0 ||
        !temp->CloseForWriting()) {
        return false;
    }
    if (hooks.beforeRename && !hooks.beforeRename(temp->path())) return false;
    if (StepRefused(hooks.beforeStep, WriteStep::Rename) ||
        ::rename(temp->path().c_str(), target.c_str()) != 0) {
        return false;
    }
    temp->Keep();
    return !StepRefused(hooks.beforeStep, WriteStep::SyncFolder) && SyncFolder(folder);
}

}  // namespace dyndesk::platform
