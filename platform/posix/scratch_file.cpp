// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/posix/scratch_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <random>
#include <string_view>

namespace dyndesk::platform {
namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr int kCreateAttempts = 100;

std::string RandomHex() {
    std::random_device random;
    constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 3; ++i) {
        unsigned value = random();
        for (int j = 0; j < 4; ++j, value >>= 4) hex += kHex[value & 0xF];
    }
    return hex;
}

bool IsScratchName(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view middle =
        name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
    return middle.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<ScratchFile> ScratchFile::Create(const std::string& folder, const std::string& prefix,
                                               mode_t mode) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string path = folder;
        path.append("/").append(prefix).append(RandomHex()).append(kSuffix);
        UniqueFd fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        // Where the file system has no locks, no one can take the file for a stale one either.
        while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        // A cleaner may have taken the name away between its creation and the lock: start again.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0) return std::nullopt;
        if (opened.st_nlink == 0 || ::lstat(path.c_str(), &named) != 0 ||
            !SameFile(opened, named)) {
            continue;
        }
        UniqueFd lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        if (lock.get() < 0) {
            ::unlink(path.c_str());
            return std::nullopt;
        }
        return ScratchFile(std::move(path), std::move(fd), std::move(lock));
    }
    return std::nullopt;
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : path_(std::move(other.path_)),
      write_(std::move(other.write_)),
      lock_(std::move(other.lock_)),
      kept_(other.kept_) {
    other.kept_ = true;
}

ScratchFile::~ScratchFile() {
    // Removed while still locked, so that no cleaner can mistake it for a stale one meanwhile.
    if (!kept_) ::unlink(path_.c_str());
}

void RemoveStaleScratchFiles(const std::string& folder, const std::string& prefix) {
    const std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!IsScratchName(entry->d_name, prefix)) continue;
        const std::string path = folder + "/" + entry->d_name;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        // Held by a living writer, or a file system without locks: left alone.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::lstat(path.c_str(), &named) == 0 && SameFile(opened, named)) ::unlink(path.c_str());
    }
}

}  // namespace dyndesk::platform
