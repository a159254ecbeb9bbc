// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The settings file and its folder as other accounts could set them up: a link, a device node, a
// pipe, a file of their own, a folder they can write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/unique_fd.h"
#include "platform/profile/private_profile.h"
#include "platform/profile/trusted_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using dyndesk::platform::CheckTrustedFile;
using dyndesk::platform::CurrentAccount;
using dyndesk::platform::FileAccount;
using dyndesk::platform::FileCheck;
using dyndesk::platform::FileTrusted;
using dyndesk::platform::FolderTrusted;
using dyndesk::platform::OpenTrustedFile;
using dyndesk::platform::ReadProfileString;
using dyndesk::platform::UniqueFd;
using dyndesk::platform::WriteProfileString;

// Tests the checks that decide whether the settings file and its folder may be used. Pure checks
// on a stat record for a given account come first. Then CheckTrustedFile, OpenTrustedFile,
// ReadProfileString and WriteProfileString run on real files in a temporary folder. A folder is
// refused when every account, or a group other than the account's primary one, can write it,
// unless it is sticky. A file is refused unless it is a regular file owned by the account's uid.
// Refusal gives the read fallback and a failed write, and a pipe or device node is never opened.
// kUser is uid 1000 with primary group 1000.
constexpr FileAccount kUser{1000, 1000};

// Builds an otherwise zeroed stat record holding only a type and mode, an owner and a group. This
// lets the pure checks see any file kind and owner without making it on disk.
struct stat Stat(mode_t mode, uid_t uid, gid_t gid) {
    struct stat st {};
    st.st_mode = mode;
    st.st_uid = uid;
    st.st_gid = gid;
    return st;
}

TEST(FolderTrusted, RefusesAFolderThatAnotherAccountCanWrite) {
    const struct {
        const char* what;
        struct stat folder;
        bool trusted;
    } cases[] = {
        {"the user's own, private", Stat(S_IFDIR | 0700, 1000, 1000), true},
        {"the user's own, readable by all", Stat(S_IFDIR | 0755, 1000, 1000), true},
        {"writable by the user's own group (umask 002)", Stat(S_IFDIR | 0775, 1000, 1000), true},
        {"writable by another group", Stat(S_IFDIR | 0775, 1000, 100), false},
        {"writable by every account", Stat(S_IFDIR | 0777, 1000, 1000), false},
        {"writable by every account, the superuser's", Stat(S_IFDIR | 0777, 0, 0), false},
        {"writable by others but not the group", Stat(S_IFDIR | 0757, 1000, 1000), false},
        {"sticky and writable by every account, as /tmp", Stat(S_IFDIR | 01777, 0, 0), true},
        {"sticky and writable by another group", Stat(S_IFDIR | 01775, 0, 100), true},
        {"a system folder", Stat(S_IFDIR | 0755, 0, 0), true},
        {"not a folder", Stat(S_IFREG | 0700, 1000, 1000), false},
    };
    // The owner plays no part here: owners 1000 and 0 are both refused at 0777 and both taken at
    // 0755. The sticky bit 01000 makes any write bits acceptable.
    for (const auto& c : cases) EXPECT_EQ(FolderTrusted(c.folder, kUser), c.trusted) << c.what;
}

// An account whose primary group is a shared one (gid 100, "users") and not a group of its own
// name: the group that may write the folder is the account's group, never the one that bears
// the account's number.
TEST(FolderTrusted, TakesAGroupWritableFolderOfThePrimaryGroupNotOfTheUidsNumber) {
    // Primary group 100, so a folder of group 1000 is another group's for this account, even
    // though 1000 is its uid.
    constexpr FileAccount kStaff{1000, 100};
    const struct {
        const char* what;
        struct stat folder;
        bool trusted;
    } cases[] = {
        {"writable by the primary group", Stat(S_IFDIR | 0775, 1000, 100), true},
        {"writable by the group numbered as the uid", Stat(S_IFDIR | 0775, 1000, 1000), false},
        {"writable by the uid's group, the superuser's", Stat(S_IFDIR | 0770, 0, 1000), false},
        {"of the uid's group, not writable by it", Stat(S_IFDIR | 0755, 1000, 1000), true},
        {"sticky, writable by the uid's group", Stat(S_IFDIR | 01775, 1000, 1000), true},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderTrusted(c.folder, kStaff), c.trusted) << c.what;
}

TEST(FileTrusted, TakesARegularFileOfTheAccountOnly) {
    const struct {
        const char* what;
        struct stat file;
        bool trusted;
    } cases[] = {
        {"the user's", Stat(S_IFREG | 0600, 1000, 1000), true},
        {"the user's, in another group", Stat(S_IFREG | 0644, 1000, 100), true},
        {"another account's", Stat(S_IFREG | 0666, 1001, 1000), false},
        {"the superuser's", Stat(S_IFREG | 0644, 0, 0), false},
        {"a link of the user's", Stat(S_IFLNK | 0777, 1000, 1000), false},
        {"a device node of the user's", Stat(S_IFCHR | 0666, 1000, 1000), false},
        {"a pipe of the user's", Stat(S_IFIFO | 0644, 1000, 1000), false},
        {"a folder of the user's", Stat(S_IFDIR | 0700, 1000, 1000), false},
    };
    // Only type and owner count: group 100 and mode 0644 are still taken. A 0666 file of uid 1001
    // and a file of uid 0 are refused, and so is every non-regular type, even the user's own.
    for (const auto& c : cases) EXPECT_EQ(FileTrusted(c.file, kUser), c.trusted) << c.what;
}

// Gives each test a fresh temporary folder and settings content whose A key reads 1.
class TrustedFileTest : public ::testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    static void Put(const std::string& path, const std::string& content) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the test checks the file.
        std::ofstream(path, std::ios::binary) << content;
    }

    // folder_ must stay declared before dir_: members are set up in declaration order, and dir_
    // reads folder_.path().
    dyndesk::testsupport::TempFolder folder_{"trusted-file-test"};
    const fs::path dir_ = folder_.path();
    const std::string content_ = "[OVH]\r\nA=1\r\n";
};

// The file of another account, through the account seam: the test's own file, checked for an
// account that is not the test's.
TEST_F(TrustedFileTest, AnotherAccountsFileIsRefusedAndItsFolderStillServes) {
    const std::string path = PathOf("dyndesk.ini");
    Put(path, content_);
    const FileAccount self = CurrentAccount();
    // Same group, uid one above the test's own, so the real file is not this account's.
    const FileAccount other{self.uid + 1, self.gid};
    EXPECT_EQ(CheckTrustedFile(path, self), FileCheck::Usable);
    EXPECT_EQ(OpenTrustedFile(path, self).check, FileCheck::Usable);
    EXPECT_EQ(CheckTrustedFile(path, other), FileCheck::Refused);
    EXPECT_EQ(OpenTrustedFile(path, other).check, FileCheck::Refused);
    // An absent file is reported as Missing rather than Refused, even for the other account,
    // because the folder itself passes.
    EXPECT_EQ(OpenTrustedFile(PathOf("missing.ini"), other).check, FileCheck::Missing);
}

// The folder's group is the test's own; the account seam gives the same user another primary
// group, as an account of gid 100 sees a folder of its uid's group.
TEST_F(TrustedFileTest, AGroupWritableFolderServesOnlyTheAccountOfThatPrimaryGroup) {
    const std::string path = PathOf("dyndesk.ini");
    Put(path, content_);
    const FileAccount self = CurrentAccount();
    const FileAccount otherGroup{self.uid, self.gid + 1};
    // 0770 makes the folder writable by its group, which the test's own gid accepts and
    // otherGroup, one gid higher, does not.
    ASSERT_EQ(::chmod(dir_.c_str(), 0770), 0);
    EXPECT_EQ(OpenTrustedFile(path, self).check, FileCheck::Usable);
    EXPECT_EQ(CheckTrustedFile(path, otherGroup), FileCheck::Refused);
    EXPECT_EQ(OpenTrustedFile(path, otherGroup).check, FileCheck::Refused);
    // Without group write the folder passes for otherGroup, and the file's uid is still its own,
    // so the file becomes usable.
    ASSERT_EQ(::chmod(dir_.c_str(), 0750), 0);
    EXPECT_EQ(OpenTrustedFile(path, otherGroup).check, FileCheck::Usable);
    // Leaves the folder owner-only again.
    ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
}

TEST_F(TrustedFileTest, ADeviceNodeOrAPipeIsNeverOpened) {
    const std::string pipe = PathOf("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::string> paths = {pipe};
    const std::string device = PathOf("device.ini");
    // A node like /dev/null; only the superuser may make one.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) paths.push_back(device);
    for (const std::string& path : paths) {
        // A non-blocking inotify watch on the node records any open of it. It is set before the
        // calls, so the read below sees whatever they did.
        const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_GE(watch.get(), 0);
        ASSERT_GE(::inotify_add_watch(watch.get(), path.c_str(), IN_OPEN), 0);
        // Each call must refuse from the node's type alone. Opening a pipe for reading with no
        // writer would wait, and opening a device acts on it.
        EXPECT_EQ(CheckTrustedFile(path), FileCheck::Refused) << path;
        EXPECT_EQ(OpenTrustedFile(path).check, FileCheck::Refused) << path;
        EXPECT_EQ(ReadProfileString(path, "OVH", "A", "none"), "none") << path;
        EXPECT_FALSE(WriteProfileString(path, "OVH", "A", "2")) << path;
        char events[4096];
        // With IN_NONBLOCK and nothing queued, read fails instead of waiting; a successful read
        // means some call opened the node.
        EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << path << ": opened";
        struct stat st {};
        // lstat does not follow links, so a write that renamed a new regular file over the node
        // would show here.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << path;  // not replaced
    }
    // The skip comes after the loop, so the pipe is tested even when mknod fails.
    if (paths.size() == 1) GTEST_SKIP() << "no device node: mknod needs the superuser";
}

TEST_F(TrustedFileTest, AFolderThatOthersCanWriteIsRefusedUnlessSticky) {
    const std::string path = PathOf("dyndesk.ini");
    Put(path, content_);
    struct Case {
        const char* what;
        mode_t folderMode;
        bool usable;
    };
    const Case cases[] = {
        {"private", 0700, true},
        {"writable by every account", 0777, false},
        {"writable by others, not the group", 0703, false},
        {"sticky, writable by every account, the file ours", 01777, true},
        {"writable by the user's own group", 0770, true},
    };
    for (const Case& c : cases) {
        // Each case changes only the folder mode; the file stays the test's own, holding A=1.
        ASSERT_EQ(::chmod(dir_.c_str(), c.folderMode), 0);
        EXPECT_EQ(CheckTrustedFile(path) == FileCheck::Usable, c.usable) << c.what;
        EXPECT_EQ(ReadProfileString(path, "OVH", "A", "none"), c.usable ? "1" : "none") << c.what;
        // Writing A=1 over A=1 yields the same bytes, so the file equals content_ after every
        // case, whether the write passed or was refused.
        EXPECT_EQ(WriteProfileString(path, "OVH", "A", "1"), c.usable) << c.what;
        EXPECT_EQ(dyndesk::testsupport::ReadFile(path), content_) << c.what;
        // And no new file comes into being there either.
        EXPECT_EQ(WriteProfileString(PathOf("new.ini"), "OVH", "A", "1"), c.usable) << c.what;
        EXPECT_EQ(fs::exists(PathOf("new.ini")), c.usable) << c.what;
        // Removed so the next case starts without new.ini.
        fs::remove(PathOf("new.ini"));
    }
    ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
}

// The same rules with real owners, where the test may hand files to another account.
TEST_F(TrustedFileTest, AsTheSuperuserAnotherAccountsFileOrGroupIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another account needs the superuser";
    const std::string path = PathOf("dyndesk.ini");
    Put(path, content_);
    // Hands the file to uid and gid 65534, which is not the superuser running the test.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ReadProfileString(path, "OVH", "A", "none"), "none");
    EXPECT_FALSE(WriteProfileString(path, "OVH", "A", "2"));
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);  // in a sticky folder the file must be ours
    EXPECT_FALSE(WriteProfileString(path, "OVH", "A", "2"));
    // Neither refused write has changed the file's bytes.
    EXPECT_EQ(dyndesk::testsupport::ReadFile(path), content_);

    // The file is again the running account's own, so from here only the folder decides.
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0770), 0);
    ASSERT_EQ(::chown(dir_.c_str(), 0, 65534), 0);  // writable by a group not the user's own
    // Group write by group 65534 refuses both read and write, though the file is ours.
    EXPECT_EQ(ReadProfileString(path, "OVH", "A", "none"), "none");
    EXPECT_FALSE(WriteProfileString(path, "OVH", "A", "2"));
    // Group 0, which the test takes as the superuser's primary group, so group write now belongs
    // to the account's own group and the write passes.
    ASSERT_EQ(::chown(dir_.c_str(), 0, 0), 0);
    EXPECT_TRUE(WriteProfileString(path, "OVH", "A", "2"));
    ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
}

}  // namespace
