// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/profile/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/posix/path_parts.h"
#include "platform/posix/scratch_file.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::platform {
namespace {

using Fd = UniqueFd;

// The temporary files of a replacement of "client.ini" are ".client.ini.<hex>.tmp".
std::string ScratchPrefix(const std::string& target) {
    std::string prefix = ".";
    prefix.append(BaseNameOf(target)).append(".");
    return prefix;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& content) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    content.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        content.append(buffer, static_cast<size_t>(got));
    }
}

bool PrepareReplace(const std::string& path, std::string& target, FileState& state) {
    if (path.empty()) return false;
    target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code error;
        const std::filesystem::path named = std::filesystem::canonical(path, error);
        if (error) return false;
        target = named.string();
    }
    if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;  // a new file
    // The permission bits are checked here and not left to the system, so that a file without
    // any write bit is refused for every user, the superuser too.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return false;
    if (::access(target.c_str(), W_OK) != 0) return false;
    state.exists = true;
    state.mode = st.st_mode & 07777;
    state.owner = st.st_uid;
    state.group = st.st_gid;
    return ReadWholeFile(target, state.content);
}

void RemoveStaleReplacements(const std::string& target) {
    RemoveStaleScratchFiles(FolderOf(target), ScratchPrefix(target));
}

bool ReplaceFile(const std::string& target, const FileState& state, std::string_view content,
                 const std::function<bool(const std::string&)>& beforeRename) {
    const std::string folder = FolderOf(target);
    const std::string prefix = ScratchPrefix(target);
    RemoveStaleReplacements(target);
    // A new file gets the mode that the user's umask gives; a replacement starts private and then
    // takes the old file's bits.
    std::optional<ScratchFile> temp =
        ScratchFile::Create(folder, prefix, state.exists ? 0600 : 0666);
    if (!temp) return false;

    if (!WriteAll(temp->fd(), content)) return false;
    if (state.exists) {
        // The old owner is kept where this user may give a file away (the superuser); otherwise
        // the new file belongs to this user. The permission bits come after the owner, whose
        // change clears the set-id bits; a file system without modes keeps the private 0600.
        const bool ownerKept = ::fchown(temp->fd(), state.owner, state.group) == 0;
        static_cast<void>(ownerKept);
        ::fchmod(temp->fd(), state.mode);
    }
    if (::fsync(temp->fd()) != 0 || !temp->CloseForWriting()) return false;
    if (beforeRename && !beforeRename(temp->path())) return false;
    if (::rename(temp->path().c_str(), target.c_str()) != 0) return false;
    temp->Keep();
    SyncFolder(folder);
    return true;
}

}  // namespace dyndesk::platform
