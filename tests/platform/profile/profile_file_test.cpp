// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile/private_profile.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using dyndesk::platform::ProfileEntry;
using dyndesk::platform::ProfileFile;
using dyndesk::platform::ProfileReplaceHooks;
using dyndesk::platform::ReadProfileString;
using dyndesk::platform::WriteProfileString;
using dyndesk::platform::WriteProfileStrings;
using dyndesk::testsupport::ReadFile;

// Each test gets a fresh temporary folder. The helpers write raw bytes, count the folder's entries
// to catch leftover temporary files, and read permission bits.
class ProfileFileTest : public ::testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    static void Put(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    // The names in the test folder, to see that no temporary file is left behind.
    size_t EntryCount() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits of st_mode.
        return st.st_mode & 07777;
    }

    dyndesk::testsupport::TempFolder folder_{"profile-test"};
    const fs::path dir_ = folder_.path();
};

// Runs `body` as an ordinary user: in a child process that gives up the superuser's rights when
// the test runs as root (as CI does), so that permission checks that spare root can be tested.
bool AsOrdinaryUser(const std::function<bool()>& body) {
    // When not running as root, permission checks already apply, so the body runs in this process.
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    if (child == 0) {
        // Supplementary groups are dropped first and the gid before the uid, because once the uid
        // is dropped the process can no longer change them. If any step fails, the child reports
        // failure without running the body.
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Success only when the child exited normally with status 0. A crash or a failed drop counts
    // as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A missing file reads as the default. Two writes create one section with CRLF line ends and keys
// in write order. Section and key lookups ignore case. One folder entry shows that no temporary
// file remains.
TEST_F(ProfileFileTest, CreatesTheFileAndReadsItBack) {
    const std::string path = PathOf("client.ini");
    EXPECT_EQ(ReadProfileString(path, "OVH", "A", "none"), "none");
    ASSERT_TRUE(WriteProfileString(path, "OVH", "A", "1"));
    ASSERT_TRUE(WriteProfileString(path, "OVH", "B", "2"));
    EXPECT_EQ(ReadFile(path), "[OVH]\r\nA=1\r\nB=2\r\n");
    EXPECT_EQ(ReadProfileString(path, "ovh", "b", ""), "2");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(ProfileFileTest, ANewFileIsPrivateAndAReplacementLosesTheWriteBitsOfOthers) {
    const std::string path = PathOf("client.ini");
    // With the umask at 0, the 0600 checked below comes from the writer itself and not from a
    // mask.
    const mode_t oldMask = ::umask(0);  // the modes must not depend on the umask
    const bool written = WriteProfileString(path, "OVH", "A", "1");
    ::umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(ModeOf(path), 0600u);
    // Each pair is the mode before a rewrite and the mode after it. The group and others' write
    // bits (020, 002) are cleared and every other bit is kept, so 0666 becomes 0644 and 0620
    // becomes 0600.
    const std::pair<mode_t, mode_t> modes[] = {{0640, 0640}, {0604, 0604}, {0666, 0644},
                                               {0620, 0600}, {0602, 0600}, {0644, 0644}};
    for (const auto& [before, after] : modes) {
        ASSERT_EQ(::chmod(path.c_str(), before), 0);
        ASSERT_TRUE(WriteProfileString(path, "OVH", "A", std::to_string(before)));
        EXPECT_EQ(ModeOf(path), after) << std::oct << before;
    }
    // The last value written is 0644, which std::to_string prints in decimal as 420.
    EXPECT_EQ(ReadFile(path), "[OVH]\r\nA=420\r\n");  // 0644
}

// For a link at the profile's path, absolute or relative, the write fails and the read returns the
// default. The target, even its own [OVH] section, is neither read nor changed, and the link stays
// a link.
TEST_F(ProfileFileTest, APlantedSymbolicLinkIsNeitherFollowedNorReplaced) {
    fs::create_directory(dir_ / "victim");
    const std::string notes = PathOf("victim/notes.txt");
    Put(notes, "my notes\n[OVH]\nA=from notes\n");
    const std::string link = PathOf("dyndesk.ini");
    ASSERT_EQ(::symlink(notes.c_str(), link.c_str()), 0);
    const std::string relative = PathOf("relative.ini");
    ASSERT_EQ(::symlink("victim/notes.txt", relative.c_str()), 0);
    for (const std::string& path : {link, relative}) {
        EXPECT_FALSE(WriteProfileString(path, "OVH", "A", "2")) << path;
        EXPECT_EQ(ReadProfileString(path, "OVH", "A", "none"), "none") << path;
        EXPECT_TRUE(fs::is_symlink(path)) << path;
    }
    EXPECT_EQ(ReadFile(notes), "my notes\n[OVH]\nA=from notes\n");
    // The victim folder and the two links, nothing else.
    EXPECT_EQ(EntryCount(), 3u);  // no temporary file left behind
}

// Each setUp returns a path that cannot take a write. The write must fail and the entry count must
// not change, so no temporary file outlives the failure.
TEST_F(ProfileFileTest, RefusesWritesThatCannotBeMadeAndLeavesTheFileAlone) {
    const std::string content = "[OVH]\r\nA=1\r\n";
    struct Case {
        const char* what;
        std::function<std::string()> setUp;  // returns the path to write
    };
    const Case cases[] = {
        {"no write bit at all, whoever writes",
         [&] {
             std::string path = PathOf("readonly.ini");
             Put(path, content);
             ::chmod(path.c_str(), 0444);
             return path;
         }},
        {"no bit at all",
         [&] {
             std::string path = PathOf("nobits.ini");
             Put(path, content);
             ::chmod(path.c_str(), 0);
             return path;
         }},
        {"a directory in the file's place",
         [&] {
             std::string path = PathOf("dir.ini");
             fs::create_directory(path);
             return path;
         }},
        {"a missing folder", [&] { return PathOf("missing/client.ini"); }},
        {"a folder in the folder's place",
         [&] {
             Put(PathOf("plain"), "");
             return PathOf("plain/client.ini");
         }},
        {"a link to nothing",
         [&] {
             std::string path = PathOf("dangling.ini");
             std::filesystem::create_symlink(PathOf("nowhere/x.ini"), path);
             return path;
         }},
        {"a pipe",
         [&] {
             std::string path = PathOf("pipe.ini");
             ::mkfifo(path.c_str(), 0644);
             return path;
         }},
        {"an empty path", [] { return std::string(); }},
    };
    for (const Case& c : cases) {
        const std::string path = c.setUp();
        const size_t entries = EntryCount();
        EXPECT_FALSE(WriteProfileString(path, "OVH", "A", "2")) << c.what;
        EXPECT_EQ(EntryCount(), entries) << c.what;
        // Content is compared only where the path is a regular file with some mode bits set. The
        // directory, pipe, dangling link and mode-0 file are skipped.
        if (fs::is_regular_file(path) && ModeOf(path) != 0) {
            EXPECT_EQ(ReadFile(path), content) << c.what;
        }
    }
}

// With 0711 the ordinary user may pass through the test folder but not list it or write to it.
TEST_F(ProfileFileTest, RefusesAFolderOrAFileThatThisUserMayNotWrite) {
    const std::string content = "[OVH]\r\nA=1\r\n";
    ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);  // the ordinary user may pass through
    const std::string locked = PathOf("locked");
    fs::create_directory(locked);
    const std::string inLocked = locked + "/client.ini";
    Put(inLocked, content);
    ASSERT_EQ(::chmod(inLocked.c_str(), 0644), 0);
    // As root, the file is handed to the ordinary user, so that only the folder's 0555 stands in
    // the way.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(inLocked.c_str(), 65534, 65534), 0);  // the ordinary user's own
    }
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    // The folder may not be written: no temporary file, although the file itself may be written.
    EXPECT_TRUE(AsOrdinaryUser([&] { return !WriteProfileString(inLocked, "OVH", "A", "2"); }));
    // The file keeps its content because no temporary copy could be made in the locked folder.
    EXPECT_EQ(ReadFile(inLocked), content);
    ::chmod(locked.c_str(), 0755);

    // Only root can give the folder and the file to different accounts, so this part needs root.
    if (::geteuid() == 0) {
        // The folder is the ordinary user's own and the file another account's: renaming over
        // it would be allowed, and is not done.
        const std::string own = PathOf("own");
        fs::create_directory(own);
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        const std::string othersFile = own + "/others.ini";
        Put(othersFile, content);
        ASSERT_EQ(::chmod(othersFile.c_str(), 0666), 0);
        // The 0666 file would take writes in place, yet the write is refused because the file
        // belongs to another account than the writer.
        EXPECT_TRUE(
            AsOrdinaryUser([&] { return !WriteProfileString(othersFile, "OVH", "A", "2"); }));
        EXPECT_EQ(ReadFile(othersFile), content);
    }
}

// The beforeRename hook receives the temporary path and aborts the write by returning false.
// Reading the file there shows it already holds the full new content, in the target's own folder.
TEST_F(ProfileFileTest, AFailureBeforeTheRenameLeavesTheOldFileWhole) {
    const std::string path = PathOf("client.ini");
    const std::string old = "[OVH]\r\nA=1\r\nB=2\r\n";
    Put(path, old);
    std::string seenTemp;
    std::string tempContent;
    ProfileReplaceHooks hooks;
    hooks.beforeRename = [&](const std::string& temp) {
        seenTemp = temp;
        tempContent = ReadFile(temp);
        return false;  // the process dies here
    };
    // A false hook makes the write fail. The old file stays byte for byte and the temporary file
    // is removed.
    EXPECT_FALSE(WriteProfileString(path, "OVH", "A", "new", hooks));
    EXPECT_EQ(fs::path(seenTemp).parent_path(), dir_);
    EXPECT_EQ(tempContent, "[OVH]\r\nA=new\r\nB=2\r\n");  // flushed in full before the rename
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_FALSE(fs::exists(seenTemp));
    EXPECT_EQ(EntryCount(), 1u);

    // A hook that returns true lets the rename go ahead, and the new content replaces the old.
    hooks.beforeRename = [](const std::string&) { return true; };
    EXPECT_TRUE(WriteProfileString(path, "OVH", "A", "new", hooks));
    EXPECT_EQ(ReadFile(path), "[OVH]\r\nA=new\r\nB=2\r\n");
}

// Several keys in one replacement give the file that one write per key, in order, gives.
TEST_F(ProfileFileTest, ASeveralKeyWriteLeavesTheBytesOfOneWritePerKey) {
    const std::string longValue(3000, 'v');
    // Seven keys, among them an empty value, one with a line break inside and a 3000-byte value,
    // so both ways of writing must handle them alike.
    const std::vector<ProfileEntry> seven = {
        {"ServerName", "srv.example:8080"},
        {"UserName", "me"},
        {"Password", "c2VjcmV0"},
        {"Domain1", "a.example"},
        {"Domain2", ""},
        {"Domain3", "c\r\nd"},
        {"Domain4", longValue},
    };
    struct Case {
        const char* what;
        std::optional<std::string> before;  // nothing: no file
    };
    // Starting files range from none to hand-edited ones. These have LF line ends, a byte order
    // mark, padded names or names in other case, comments, the section twice, and a last line
    // without its end.
    const Case cases[] = {
        {"no file", std::nullopt},
        {"empty file", ""},
        {"the section with every key",
         "[OVH]\r\nServerName=\r\nUserName=\r\nPassword=\r\nDomain1=\r\nDomain2=\r\n"
         "Domain3=\r\nDomain4=\r\n\r\n[EURODNS]\r\nServerName=e\r\n"},
        {"the same values already there",
         "[OVH]\r\nServerName=srv.example:8080\r\nUserName=me\r\nPassword=c2VjcmV0\r\n"
         "Domain1=a.example\r\nDomain2=\r\nDomain3=c  d\r\nDomain4=" +
             longValue + "\r\n"},
        {"missing section", "[EURODNS]\r\nServerName=e\r\nUserName=u\r\n"},
        {"missing section, no line end", "[EURODNS]\r\nServerName=e"},
        {"keys in another order, some missing",
         "[OVH]\r\nDomain4=x\r\nExtra=kept\r\nServerName=old\r\n; note\r\n\r\n[EURODNS]\r\n"},
        {"by hand: other case, blanks, LF, comments, byte order mark",
         "\xEF\xBB\xBF; mine\n[ ovh ]\n  username = old \nDOMAIN2=\"q\"\n[Other]\nDomain1=x\n"},
        {"the section twice", "[OVH]\r\nUserName=first\r\n[OVH]\r\nUserName=second\r\n"},
        {"last line without its end", "[OVH]\r\nUserName=old"},
    };
    const std::string single = PathOf("single.ini");
    const std::string multi = PathOf("multi.ini");
    for (const Case& c : cases) {
        fs::remove(single);
        fs::remove(multi);
        // Both copies get the same content and mode 0640, so the mode comparison below also shows
        // that both ways keep an existing file's mode alike.
        if (c.before) {
            Put(single, *c.before);
            Put(multi, *c.before);
            ::chmod(single.c_str(), 0640);
            ::chmod(multi.c_str(), 0640);
        }
        for (const ProfileEntry& e : seven) {
            // The reference result: one replacement per key, in the vector's order.
            ASSERT_TRUE(WriteProfileString(single, "OVH", e.key, e.value)) << c.what;
        }
        ASSERT_TRUE(WriteProfileStrings(multi, "OVH", seven)) << c.what;
        EXPECT_EQ(ReadFile(multi), ReadFile(single)) << c.what;
        EXPECT_EQ(ModeOf(multi), ModeOf(single)) << c.what;
    }
    // Only single.ini and multi.ini remain.
    EXPECT_EQ(EntryCount(), 2u);  // no temporary file left behind
    // An empty key list reports success without creating the file.
    EXPECT_TRUE(WriteProfileStrings(PathOf("untouched.ini"), "OVH", {}));
    EXPECT_FALSE(fs::exists(PathOf("untouched.ini")));  // no key: no write at all
}

// A file without write bits and a missing folder each fail the whole batch. The file keeps its
// content and no temporary file is left.
TEST_F(ProfileFileTest, ASeveralKeyWriteIsRefusedBeforeAnyKeyIsWritten) {
    const std::string path = PathOf("client.ini");
    const std::string content = "[OVH]\r\nA=1\r\n";
    Put(path, content);
    ::chmod(path.c_str(), 0444);
    const std::vector<ProfileEntry> entries = {{"A", "2"}, {"B", "3"}};
    EXPECT_FALSE(WriteProfileStrings(path, "OVH", entries));
    EXPECT_EQ(ReadFile(path), content);
    EXPECT_FALSE(WriteProfileStrings(PathOf("missing/client.ini"), "OVH", entries));
    EXPECT_EQ(EntryCount(), 1u);
}

// Runs a write in a child process that is killed (SIGKILL) between its temporary file and the
// rename; true when it died there.
bool WriteKilledBeforeRename(const std::string& path, const std::vector<ProfileEntry>& entries) {
    // The child's hook kills the child with SIGKILL, so none of its own cleanup can run. The
    // parent returns true only when waitpid shows that signal ended it.
    const pid_t child = ::fork();
    if (child == 0) {
        ProfileReplaceHooks hooks;
        hooks.beforeRename = [](const std::string&) {
            ::kill(::getpid(), SIGKILL);
            return true;
        };
        // This returns only if the hook did not kill the child. The _exit(0) after it then makes
        // the helper return false.
        WriteProfileStrings(path, "OVH", entries, hooks);
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

// The stray ".tmp" name belongs to another profile's writer and must survive every cleanup below.
TEST_F(ProfileFileTest, AWriterKilledBeforeItsRenameLeavesEveryKeyOldAndNoLastingLeftover) {
    const std::string path = PathOf("client.ini");
    const std::string old = "[OVH]\r\nA=1\r\nB=1\r\nC=1\r\n";
    Put(path, old);
    Put(PathOf(".other.ini.0123456789ab.tmp"), "another file's");  // not this file's to take
    const std::vector<ProfileEntry> entries = {{"A", "2"}, {"B", "2"}, {"C", "2"}};
    // Three killed writers in a row. The profile must still hold the old values.
    for (int kill = 0; kill < 3; ++kill) ASSERT_TRUE(WriteKilledBeforeRename(path, entries));
    EXPECT_EQ(ReadFile(path), old);
    // Each writer cleared what the one before it left: only the last dead writer's copy is there.
    EXPECT_EQ(EntryCount(), 3u);

    // A finished write stores the new keys and removes the dead writer's copy. The count falls to
    // 2: the profile and the other file.
    ASSERT_TRUE(WriteProfileStrings(path, "OVH", entries));
    EXPECT_EQ(ReadFile(path), "[OVH]\r\nA=2\r\nB=2\r\nC=2\r\n");
    EXPECT_EQ(EntryCount(), 2u);
    EXPECT_TRUE(fs::exists(PathOf(".other.ini.0123456789ab.tmp")));

    // A write that makes no change still clears what a dead writer left.
    ASSERT_TRUE(WriteKilledBeforeRename(path, {{"A", "3"}}));
    // Writing A=2 over A=2 changes nothing, yet the count of 2 shows that the killed writer's
    // leftover was removed.
    ASSERT_TRUE(WriteProfileString(path, "OVH", "A", "2"));
    EXPECT_EQ(ReadFile(path), "[OVH]\r\nA=2\r\nB=2\r\nC=2\r\n");
    EXPECT_EQ(EntryCount(), 2u);
}

// Two pipes hold the child at its hook. It writes a byte to paused, then blocks until the parent
// writes to resume.
TEST_F(ProfileFileTest, TheTemporaryFileOfAWriterStillRunningIsLeftAlone) {
    const std::string path = PathOf("client.ini");
    Put(path, "[OVH]\r\nA=1\r\n");
    int paused[2];
    int resume[2];
    ASSERT_EQ(::pipe(paused), 0);
    ASSERT_EQ(::pipe(resume), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ProfileReplaceHooks hooks;
        hooks.beforeRename = [&](const std::string&) {
            char byte = 0;
            return ::write(paused[1], "p", 1) == 1 && ::read(resume[0], &byte, 1) == 1;
        };
        ::_exit(WriteProfileString(path, "OVH", "B", "child", hooks) ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(paused[0], &byte, 1), 1);  // the child stands before its rename
    const size_t withChildsTemp = EntryCount();
    // The profile plus the child's live temporary file.
    ASSERT_EQ(withChildsTemp, 2u);
    // The parent's write, made in the meantime, must not take the running child's temporary file,
    // so the count does not change.
    EXPECT_TRUE(WriteProfileString(path, "OVH", "A", "parent"));
    EXPECT_EQ(EntryCount(), withChildsTemp);
    ASSERT_EQ(::write(resume[1], "r", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);  // its rename found its file
    // The child read the file before the parent's write and renamed last, so its replacement drops
    // A=parent.
    EXPECT_EQ(ReadFile(path), "[OVH]\r\nA=1\r\nB=child\r\n");
    EXPECT_EQ(EntryCount(), 1u);
    for (int fd : {paused[0], paused[1], resume[0], resume[1]}) ::close(fd);
}

// A FIFO and a folder both give the default. For the FIFO this also shows the read does not wait
// for a writer.
TEST_F(ProfileFileTest, ReadsNothingFromWhatIsNotARegularFile) {
    const std::string pipe = PathOf("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_EQ(ReadProfileString(pipe, "S", "K", "d"), "d");  // and does not block
    EXPECT_EQ(ReadProfileString(dir_.string(), "S", "K", "d"), "d");
}

// Constructing ProfileFile creates nothing. Each call goes to the file as it is at that moment, so
// a change made by hand between calls is read back.
TEST_F(ProfileFileTest, TheObjectGoesStraightToTheFile) {
    const std::string path = PathOf("client.ini");
    const ProfileFile file(path);
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(file.WriteString("S", "K", "1"));
    Put(path, "[S]\r\nK=by hand\r\n");
    EXPECT_EQ(file.ReadString("S", "K", ""), "by hand");
}

}  // namespace
