// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/protect/seal_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/fd_io.h"
#include "platform/posix/path_parts.h"
#include "platform/posix/scratch_file.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::platform {
namespace {

constexpr int kCreateAttempts = 8;

// The temporary files of a key's creation: "seal.key.<hex>.tmp" beside "seal.key".
std::string ScratchPrefix(const std::string& keyFile) {
    return BaseNameOf(keyFile) + ".";
}

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Reads the key file: exactly kSize bytes of a regular file that belongs to this user, in a
// folder that is no symbolic link, and that is no symbolic link itself. A key that others may
// read or write is closed to them before it is used. `missing` tells that there is no key file
// (the status is then KeyUnavailable).
SealStatus LoadKey(const std::string& keyFile, SealKey& key, bool& missing) {
    missing = false;
    if (IsSymbolicLink(FolderOf(keyFile))) return SealStatus::KeyLinked;
    UniqueFd fd(::open(keyFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT && IsSymbolicLink(keyFile)) return SealStatus::KeyLinked;
        missing = errno == ENOENT;
        return errno == ELOOP ? SealStatus::KeyLinked : SealStatus::KeyUnavailable;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size != static_cast<off_t>(SealKey::kSize)) {
        return SealStatus::KeyUnavailable;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) return SealStatus::KeyUnavailable;
    return ReadExactly(fd.get(), key.bytes.data(), SealKey::kSize) ? SealStatus::Ok
                                                                   : SealStatus::KeyUnavailable;
}

// The key's folder: made with mode 0700 when missing; an existing one must be a folder of this
// user, not a symbolic link, and is closed to everyone else.
SealStatus EnsureKeyFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return SealStatus::KeyUnavailable;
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

bool WriteKey(int fd, const SealKey& key) {
    const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), SealKey::kSize);
    return WriteAll(fd, bytes) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
}

// On a file system without hard links: creates the key file itself, still never replacing one.
// `taken` tells that another process's key is there (the status is then KeyUnavailable).
SealStatus CreateKeyInPlace(const std::string& keyFile, const SealKey& key, bool& taken) {
    UniqueFd direct(
        ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (direct.get() < 0) {
        taken = errno == EEXIST;
        return SealStatus::KeyUnavailable;
    }
    if (!WriteKey(direct.get(), key) || !direct.Close()) {
        ::unlink(keyFile.c_str());
        return SealStatus::KeyUnavailable;
    }
    return SealStatus::Ok;
}

// Makes a new key and puts it in place without ever replacing a key file that exists: the key is
// written in full to a private temporary file, then linked to the key file's name, which fails
// when another process got there first: `taken` tells so (the status is then KeyUnavailable).
SealStatus CreateKey(const std::string& keyFile, SealKey& key, const KeyCreationHooks& hooks,
                     bool& taken) {
    taken = false;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(SealKey::kSize)) != 1) {
        return SealStatus::CipherFailed;
    }
    const std::string folder = FolderOf(keyFile);
    std::optional<ScratchFile> temp = ScratchFile::Create(folder, ScratchPrefix(keyFile), 0600);
    if (!temp) return SealStatus::KeyUnavailable;
    if (!WriteKey(temp->fd(), key) || !temp->CloseForWriting()) return SealStatus::KeyUnavailable;
    if (hooks.beforeLink) hooks.beforeLink(temp->path());
    int linkError = 0;
    if (::link(temp->path().c_str(), keyFile.c_str()) != 0) linkError = errno;
    temp.reset();  // the temporary name goes; a linked key keeps its own
    if (linkError == EEXIST) {
        taken = true;
        return SealStatus::KeyUnavailable;
    }
    if (linkError == EPERM || linkError == EOPNOTSUPP || linkError == ENOSYS) {
        const SealStatus created = CreateKeyInPlace(keyFile, key, taken);
        if (created != SealStatus::Ok) return created;
    } else if (linkError != 0) {
        return SealStatus::KeyUnavailable;
    }
    SyncFolder(folder);
    return SealStatus::Ok;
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
    if (const SealStatus status = EnsureKeyFolder(folder); status != SealStatus::Ok) return status;
    // A creation that died before its temporary file was removed left a copy of a key.
    RemoveStaleScratchFiles(folder, ScratchPrefix(keyFile));
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        bool missing = false;
        const SealStatus loaded = LoadKey(keyFile, key, missing);
        if (!missing) return loaded;
        bool taken = false;  // another process's key: read it on the next attempt
        const SealStatus created = CreateKey(keyFile, key, hooks, taken);
        if (!taken) return created;
    }
    return SealStatus::KeyUnavailable;
}

bool LoadExistingKey(const std::string& keyFile, SealKey& key) {
    bool missing = false;
    return LoadKey(keyFile, key, missing) == SealStatus::Ok;
}

}  // namespace dyndesk::platform
