// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/readable_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using dyndesk::confine::ReadablePaths;

// Sets a variable for one test and puts the old value back.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        had_ = std::getenv(name) != nullptr;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

std::string Home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? std::filesystem::canonical(entry->pw_dir).string() : "";
}

// A certificate folder named as "/", the home's parent or the home itself would open the whole
// home folder to reading; none of them may become a readable path.
TEST(ConfineReadablePaths, NeverTheHomeFolderOrAFolderAboveIt) {
    const std::string home = Home();
    ASSERT_FALSE(home.empty());
    const std::string parent = std::filesystem::path(home).parent_path().string();
    const ScopedVariable dir("SSL_CERT_DIR", "/:" + parent + ":" + home);
    const ScopedVariable file("SSL_CERT_FILE", home);
    for (const std::string& path : ReadablePaths()) {
        EXPECT_NE(path, "/");
        EXPECT_NE(path, parent);
        EXPECT_NE(path, home);
    }
}

// The folders a user names beneath the home stay readable: a test CA kept there still works.
TEST(ConfineReadablePaths, KeepsACertificateFolderBeneathTheHome) {
    const std::string home = Home();
    ASSERT_FALSE(home.empty());
    const std::filesystem::path folder =
        std::filesystem::path(home) / ("dyndesk-certs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        const ScopedVariable dir("SSL_CERT_DIR", folder.string());
        const auto paths = ReadablePaths();
        EXPECT_NE(std::find(paths.begin(), paths.end(), folder.string()), paths.end());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
