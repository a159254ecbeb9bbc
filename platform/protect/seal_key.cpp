// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/protect/seal_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/fd_io.h"
#include "platform/posix/path_parts.h"
#include "platform/posix/scratch_file.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_step.h"
#include "platform/protect/damaged_key.h"
#include "platform/protect/key_creation.h"

namespace dyndesk::platform {
namespace {

constexpr int kLoadAttempts = 8;

// What a look at the key file found.
enum class KeyLook {
    Usable,   // the key is read
    Missing,  // no key file
    Damaged,  // a key file that holds no usable key
    Refused,  // not a regular file of this user, or it cannot be read or closed to others
    Linked,   // the key file or its folder is a symbolic link
};

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Opens and reads the key file: a regular file that belongs to this user, in a folder that is no
// symbolic link, and that is no symbolic link itself. A key that others may read or write is
// closed to them before it is used. `fd` is left open on the file.
KeyLook LookAtKey(const std::string& keyFile, SealKey& key, UniqueFd& fd) {
    if (IsSymbolicLink(FolderOf(keyFile))) return KeyLook::Linked;
    fd = UniqueFd(::open(keyFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return IsSymbolicLink(keyFile) ? KeyLook::Linked : KeyLook::Missing;
        return errno == ELOOP ? KeyLook::Linked : KeyLook::Refused;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        return KeyLook::Refused;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) return KeyLook::Refused;
    return ReadKeyContent(fd.get(), key) ? KeyLook::Usable : KeyLook::Damaged;
}

// The key's folder: made with mode 0700 when missing; an existing one must be a folder of this
// user, not a symbolic link, and is closed to everyone else.
SealStatus EnsureKeyFolder(const std::string& folder, const WriteStepHook& hook) {
    if ((StepRefused(hook, WriteStep::MakeFolder) || ::mkdir(folder.c_str(), 0700) != 0) &&
        errno != EEXIST) {
        return SealStatus::KeyUnavailable;
    }
    if (IsSymbolicLink(folder)) return SealStatus::KeyLinked;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return errno == ELOOP ? SealStatus::KeyLinked : SealStatus::KeyUnavailable;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return SealStatus::KeyUnavailable;
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        return SealStatus::KeyUnavailable;
    }
    return SealStatus::Ok;
}

// Flushes the key's name into its folder and the folder's name into the home folder, so that
// nothing is sealed with a key that a power cut could take away: a key just made, and one that a
// creation which died before these flushes left.
SealStatus MakeKeyLast(const std::string& keyFile, const WriteStepHook& hook) {
    const std::string folder = FolderOf(keyFile);
    if (StepRefused(hook, WriteStep::SyncFolder) || !SyncFolder(folder) ||
        StepRefused(hook, WriteStep::SyncParentFolder) || !SyncFolder(FolderOf(folder))) {
        return SealStatus::KeyUnavailable;
    }
    return SealStatus::Ok;
}

// One attempt at the key: read, cleared when damaged, or made when missing. `again` tells that
// the key file changed meanwhile and should be read anew.
SealStatus LoadOrCreateOnce(const std::string& keyFile, SealKey& key, const KeyCreationHooks& hooks,
                            bool& again) {
    again = false;
    UniqueFd fd;
    switch (LookAtKey(keyFile, key, fd)) {
        case KeyLook::Usable:
            return SealStatus::Ok;
        case KeyLook::Linked:
            return SealStatus::KeyLinked;
        case KeyLook::Refused:
            return SealStatus::KeyUnavailable;
        case KeyLook::Damaged:
            again = ClearDamagedKey(keyFile, fd.get());
            return SealStatus::KeyUnavailable;
        case KeyLook::Missing:
            break;
    }
    return CreateKey(keyFile, key, hooks, again);  // another process's key: read that one
}

}  // namespace

SealKey::~SealKey() {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

std::string DefaultKeyFile() {
    long room = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(room > 0 ? static_cast<std::size_t>(room) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return "";
    }
    std::string home = found->pw_dir;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/") home.clear();
    return home + "/.dyndesk/seal.key";
}

SealStatus LoadOrCreateKey(const std::string& keyFile, SealKey& key,
                           const KeyCreationHooks& hooks) {
    const std::string folder = FolderOf(keyFile);
    if (const SealStatus status = EnsureKeyFolder(folder, hooks.beforeStep);
        status != SealStatus::Ok) {
        return status;
    }
    // A creation that died before its temporary file was removed left a copy of a key.
    RemoveStaleScratchFiles(folder, KeyScratchPrefix(keyFile));
    for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
        bool again = false;
        const SealStatus status = LoadOrCreateOnce(keyFile, key, hooks, again);
        if (again) continue;
        return status == SealStatus::Ok ? MakeKeyLast(keyFile, hooks.beforeStep) : status;
    }
    return SealStatus::KeyUnavailable;
}

bool LoadExistingKey(const std::string& keyFile, SealKey& key) {
    UniqueFd fd;
    return LookAtKey(keyFile, key, fd) == KeyLook::Usable;
}

}  // namespace dyndesk::platform
