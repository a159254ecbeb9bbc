// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/posix/fd_io.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

using dyndesk::platform::SyncFolder;

// Only an existing folder can be synced. A missing path, a regular file and the empty path all
// give false.
TEST(SyncFolder, FailsWhereNoFolderCanBeFlushed) {
    const dyndesk::testsupport::TempFolder folder("fd-io-test");
    const std::string file = folder.File("file");
    dyndesk::testsupport::WriteFile(file, "x");
    EXPECT_TRUE(SyncFolder(folder.path().string()));
    EXPECT_FALSE(SyncFolder(folder.File("missing")));
    EXPECT_FALSE(SyncFolder(file));
    EXPECT_FALSE(SyncFolder(""));
}

}  // namespace
