// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/protect/damaged_key.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/posix/fd_io.h"

namespace dyndesk::platform {
namespace {

constexpr off_t kMostReadForZeros = 4096;
constexpr int kAsideAttempts = 100;

bool AllZero(const unsigned char* bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

// Whether the file holds no byte of worth: empty, or zero bytes only (not looked at past 4 KiB).
bool HoldsNothing(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size > kMostReadForZeros) return false;
    unsigned char bytes[kMostReadForZeros];
    const auto size = static_cast<std::size_t>(st.st_size);
    return ::lseek(fd, 0, SEEK_SET) == 0 && ReadExactly(fd, bytes, size) && AllZero(bytes, size);
}

std::string AsideName(const std::string& keyFile, int attempt) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char stamp[32] = "";
    if (::gmtime_r(&now, &utc) != nullptr)
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string name = keyFile + ".damaged-" + stamp;
    if (attempt > 0) name += "-" + std::to_string(attempt);
    return name;
}

// Renames the key file to a free name beside it, never replacing a file.
bool SetAside(const std::string& keyFile) {
    for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
        const std::string aside = AsideName(keyFile, attempt);
        if (::renameat2(AT_FDCWD, keyFile.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) ==
            0) {
            return true;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) return false;
        // A file system that cannot rename without replacing: the key's folder is this user's
        // alone, so a name seen free is not taken before the rename.
        struct stat st {};
        if (::lstat(aside.c_str(), &st) == 0) continue;
        return errno == ENOENT && ::rename(keyFile.c_str(), aside.c_str()) == 0;
    }
    return false;
}

}  // namespace

bool ReadKeyContent(int fd, SealKey& key) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(SealKey::kSize) &&
           ::lseek(fd, 0, SEEK_SET) == 0 && ReadExactly(fd, key.bytes.data(), SealKey::kSize) &&
           !AllZero(key.bytes.data(), SealKey::kSize);
}

bool ClearDamagedKey(const std::string& keyFile, int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // Being written in place by a living process: read it again once it is done.
        while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
        }
        return true;
    }
    // Locked now, or on a file system without locks where the content alone can tell.
    SealKey unused;
    if (ReadKeyContent(fd, unused) || !NameHoldsFile(keyFile, fd)) return true;
    if (HoldsNothing(fd)) return ::unlink(keyFile.c_str()) == 0 || errno == ENOENT;
    return SetAside(keyFile);
}

}  // namespace dyndesk::platform
