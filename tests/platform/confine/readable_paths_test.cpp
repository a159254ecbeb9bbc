// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/readable_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using dyndesk::confine::ReadablePaths;
using dyndesk::confine::ReadablePathsOutside;
namespace fs = std::filesystem;

bool Has(const std::vector<std::string>& paths, const fs::path& path) {
    return std::find(paths.begin(), paths.end(), fs::canonical(path).string()) != paths.end();
}

// A folder of its own under the temporary folder, removed at the end.
class Scratch {
  public:
    Scratch() : path_(fs::temp_directory_path() / ("dyndesk-paths-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~Scratch() { fs::remove_all(path_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // A folder beneath it, made.
    fs::path Folder(const std::string& name) const {
        fs::create_directories(path_ / name);
        return path_ / name;
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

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

// A hashed certificate folder holds links: each one grants its target file, never the folder
// the file is in (a link to a file under ~/.ssh would open ~/.ssh), nor a folder it names.
TEST(ConfineReadablePaths, GrantsALinksTargetFileAloneNotItsFolder) {
    const Scratch scratch;
    const fs::path elsewhere = scratch.Folder("elsewhere");
    std::ofstream(elsewhere / "ca.pem") << "a root\n";
    std::ofstream(elsewhere / "id_ed25519") << "a key\n";
    const fs::path certs = scratch.Folder("certs");
    fs::create_symlink(elsewhere / "ca.pem", certs / "1a2b3c4d.0");
    fs::create_symlink(scratch.Folder("other"), certs / "5e6f7a8b.0");
    const ScopedVariable dir("SSL_CERT_DIR", certs.string());
    const auto paths = ReadablePaths();
    EXPECT_TRUE(Has(paths, certs));
    EXPECT_TRUE(Has(paths, elsewhere / "ca.pem"));
    EXPECT_FALSE(Has(paths, elsewhere));
    EXPECT_FALSE(Has(paths, scratch.path() / "other"));
    EXPECT_FALSE(Has(paths, elsewhere / "id_ed25519"));
}

// OpenSSL walks every folder of a ':'-separated SSL_CERT_DIR, and so may the service.
TEST(ConfineReadablePaths, GrantsEachFolderOfACertificateFolderList) {
    const Scratch scratch;
    const fs::path a = scratch.Folder("a");
    const fs::path b = scratch.Folder("b");
    const ScopedVariable dir("SSL_CERT_DIR", a.string() + ":" + b.string());
    const auto paths = ReadablePaths();
    EXPECT_TRUE(Has(paths, a));
    EXPECT_TRUE(Has(paths, b));
}

// A home folder that the password database names through a symbolic link: the folders above
// the real home are still kept out, and a folder beneath it that the user names stays in.
TEST(ConfineReadablePaths, AHomeReachedThroughALinkStillExcludesTheFoldersAboveIt) {
    const Scratch scratch;
    const fs::path realHome = scratch.Folder("real/home");
    const fs::path certs = scratch.Folder("real/home/certs");
    fs::create_symlink(realHome, scratch.path() / "home-link");
    const std::string above = (scratch.path() / "real").string();
    const ScopedVariable dir("SSL_CERT_DIR",
                             above + ":" + realHome.string() + ":" + certs.string());
    const auto paths = ReadablePathsOutside((scratch.path() / "home-link").string());
    EXPECT_FALSE(Has(paths, scratch.path() / "real"));
    EXPECT_FALSE(Has(paths, realHome));
    EXPECT_TRUE(Has(paths, certs));
}

}  // namespace
