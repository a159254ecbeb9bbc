// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// A ruleset made once for many services holds the files and folders its paths led to then: a
// change that makes it grant less than a fresh one would shows as not current, a change that
// does not stays current. What the ruleset refuses is checked by the apply test's probe table.
#include "platform/confine/prepared.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/confine/landlock.h"
#include "tests/support/temp_folder.h"

namespace dyndesk::confine {
namespace {

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(PreparedRuleset, IsNoLongerCurrentOnceAGrantedPathLeadsElsewhere) {
    if (KernelLandlockAbi() == 0) GTEST_SKIP() << "this kernel offers no Landlock";
    const struct {
        const char* name;
        std::function<void(const std::string& file, const std::string& folder)> change;
        bool current;
    } cases[] = {
        {"nothing changed", [](const std::string&, const std::string&) {}, true},
        {"the file written in place",
         [](const std::string& file, const std::string&) { Write(file, "nameserver 2"); }, true},
        {"the file written anew and renamed over it (resolv.conf)",
         [](const std::string& file, const std::string&) {
             Write(file + ".new", "nameserver 2");
             std::filesystem::rename(file + ".new", file);
         },
         false},
        {"the file removed",
         [](const std::string& file, const std::string&) { std::filesystem::remove(file); }, false},
        {"an entry linked into the folder",
         [](const std::string& file, const std::string& folder) {
             std::filesystem::create_symlink(file, folder + "/0a1b2c3d.0");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::TempFolder scratch;
        const std::string file = scratch.File("resolv.conf");
        const std::string folder = scratch.File("certs");
        Write(file, "nameserver 1");
        std::filesystem::create_directory(folder);
        const Prepared prepared = Prepared::Make(std::nullopt, false, {file, folder});
        ASSERT_GE(prepared.fileRuleset.get(), 0);
        EXPECT_TRUE(prepared.StillCurrent());
        c.change(file, folder);
        EXPECT_EQ(prepared.StillCurrent(), c.current);
    }
}

TEST(PreparedRuleset, WithoutLandlockGrantsNothingAndStaysCurrent) {
    const testsupport::TempFolder scratch;
    const std::string file = scratch.File("hosts");
    Write(file, "127.0.0.1 localhost");
    const Prepared prepared = Prepared::Make(0, false, {file});
    EXPECT_LT(prepared.fileRuleset.get(), 0);
    EXPECT_EQ(prepared.landlockAbi, 0);
    std::filesystem::remove(file);
    EXPECT_TRUE(prepared.StillCurrent());
    EXPECT_TRUE(prepared.filters.has_value());
}

}  // namespace
}  // namespace dyndesk::confine
