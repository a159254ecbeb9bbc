// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/posix/executable_path.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace dyndesk::platform {

std::string WithoutDeletedMark(std::string path) {
    constexpr std::string_view kDeleted = " (deleted)";
    struct stat st {};
    if (path.ends_with(kDeleted) && ::lstat(path.c_str(), &st) != 0) {
        path.resize(path.size() - kDeleted.size());
    }
    return path;
}

std::string ExecutablePath() {
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) break;
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            return WithoutDeletedMark(std::move(path));
        }
        path.resize(path.size() * 2);
    }
    // Without /proc: the name the program was started by, made absolute.
    // The auxiliary vector hands the name over as an integer.
    const auto* started =
        reinterpret_cast<const char*>(::getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
    if (started == nullptr) return "";
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(started, error);
    return error ? std::string(started) : absolute.lexically_normal().string();
}

}  // namespace dyndesk::platform
