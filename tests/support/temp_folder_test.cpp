// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The temporary folder of the tests: a new folder each time, removed with everything in it.
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using dyndesk::testsupport::TempFolder;

TEST(TempFolder, IsNewEmptyAndPrivateEachTime) {
    TempFolder a("temp-folder-test");
    TempFolder b("temp-folder-test");
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_TRUE(fs::is_empty(a.path()));
    EXPECT_EQ(a.path().filename().string().rfind("temp-folder-test-", 0), 0u);
    EXPECT_EQ(fs::status(a.path()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    EXPECT_EQ(a.File("x.ini"), (a.path() / "x.ini").string());
}

TEST(TempFolder, GoesAwayWithNestedAndLockedFolders) {
    fs::path where;
    fs::path outside;
    {
        TempFolder other("temp-folder-test");
        outside = other.path();
        std::ofstream(other.File("kept")) << "kept";
        {
            TempFolder folder("temp-folder-test");
            where = folder.path();
            fs::create_directories(where / "a" / "b");
            std::ofstream(where / "a" / "b" / "file") << "x";
            // A link out of the folder: the removal must not follow it.
            fs::create_directory_symlink(outside, where / "a" / "link");
            // Folders whose owner took away every right.
            fs::permissions(where / "a" / "b", fs::perms::none);
            fs::permissions(where / "a", fs::perms::owner_read);
        }
        EXPECT_FALSE(fs::exists(where));
        EXPECT_TRUE(fs::exists(outside / "kept"));
    }
    EXPECT_FALSE(fs::exists(outside));
}

TEST(TempFolder, FollowsTmpdir) {
    TempFolder base("temp-folder-test");
    const char* old = std::getenv("TMPDIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", base.path().c_str(), 1);
    {
        TempFolder inner("inner");
        EXPECT_EQ(inner.path().parent_path(), base.path());
    }
    if (saved) {
        ::setenv("TMPDIR", saved->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_TRUE(fs::is_empty(base.path()));
}

}  // namespace
