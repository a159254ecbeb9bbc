// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dyndesk::testsupport {

// A new, empty folder under the system's temporary folder (TMPDIR when set), named after
// `prefix`, removed with all it holds when the object goes away, even where a test took the
// write or search permission away from a folder in it.
class TempFolder {
  public:
    explicit TempFolder(std::string_view prefix = "dyndesk-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder.
    std::string File(std::string_view name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace dyndesk::testsupport
