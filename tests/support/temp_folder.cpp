// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace dyndesk::testsupport {

namespace fs = std::filesystem;

namespace {

// Gives the owner every right on `folder` and on the folders below it, so that they can be
// listed and emptied. Symbolic links are not followed.
void OpenUp(const fs::path& folder) {
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) OpenUp(it->path());
    }
}

}  // namespace

TempFolder::TempFolder(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    OpenUp(path_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace dyndesk::testsupport
