// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/posix/executable_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using dyndesk::platform::ExecutablePath;
using dyndesk::platform::WithoutDeletedMark;

// The result must be absolute, must equal the text of the /proc/self/exe link, and must name the
// same file as that link.
TEST(ExecutablePath, IsTheFileThisProcessRuns) {
    const std::string path = ExecutablePath();
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_EQ(path, fs::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

// Each test gets a fresh temporary folder, removed in TearDown with errors ignored. Put creates a
// small script file in it and returns that file's full path.
class DeletedMarkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "exe-path-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string Put(const std::string& name) {
        const fs::path file = dir_ / name;
        std::ofstream(file) << "#!/bin/sh\n";
        return file.string();
    }
    fs::path dir_;
};

// The " (deleted)" suffix is stripped whether a file of the bare name exists or not. It is also
// stripped when the path runs through a folder with a space in its name, which is never created.
TEST_F(DeletedMarkTest, NameTheProgramWasStartedBy) {
    const std::string upgraded = Put("dyndesk");  // the new executable took the old one's name
    EXPECT_EQ(WithoutDeletedMark(upgraded + " (deleted)"), upgraded);
    const std::string removed = (dir_ / "gone").string();  // removed, nothing in its place
    EXPECT_EQ(WithoutDeletedMark(removed + " (deleted)"), removed);
    const std::string spaced = (dir_ / "my apps" / "dyndesk").string();
    EXPECT_EQ(WithoutDeletedMark(spaced + " (deleted)"), spaced);
}

// A path naming an existing file keeps " (deleted)", since there it is part of the real name. An
// incomplete mark stays as it is. A mark with nothing before it leaves the empty string, and an
// empty path stays empty.
TEST_F(DeletedMarkTest, PathsWithoutTheMarkOfTheKernelStayAsTheyAre) {
    const std::string named = Put("dyndesk (deleted)");  // a file really named so
    EXPECT_EQ(WithoutDeletedMark(named), named);
    const std::string plain = Put("dyndesk");
    EXPECT_EQ(WithoutDeletedMark(plain), plain);
    EXPECT_EQ(WithoutDeletedMark(plain + " (deleted"), plain + " (deleted");
    EXPECT_EQ(WithoutDeletedMark(" (deleted)"), "");
    EXPECT_EQ(WithoutDeletedMark(""), "");
}

}  // namespace
