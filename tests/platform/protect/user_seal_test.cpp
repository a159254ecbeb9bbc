// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/protect/user_seal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"
#include "tests/support/version1_seal.h"

namespace {

namespace fs = std::filesystem;
using dyndesk::platform::DefaultKeyFile;
using dyndesk::platform::KeyCreationHooks;
using dyndesk::platform::SealForUser;
using dyndesk::platform::SealStatus;
using dyndesk::platform::UnsealForUser;

// What the sealed bytes are for, as the caller names it.
constexpr std::string_view kContext = "OVH srv.example alice";

// Each test builds its own fixture. folder_ is declared before home_ and keyFile_ because both are
// computed from it, and members are initialized in declaration order. Reordering these three
// fields would let home_ read an unconstructed folder_.
class UserSealTest : public ::testing::Test {
  protected:
    // Calls SealForUser, which makes the key on its first use. A missing sealed value records a
    // non-fatal failure and returns an empty string, so the test goes on and fails at its later
    // checks rather than stopping here.
    std::string Sealed(std::string_view plain, const std::string& keyFile) {
        auto result = SealForUser(keyFile, plain, kContext);
        EXPECT_TRUE(result.sealed.has_value());
        return result.sealed.value_or("");
    }
    // Masking with 07777 drops the file-type bits from st_mode and keeps the permission, setuid,
    // setgid and sticky bits. A regular file reported as 0100600 therefore compares equal to 0600.
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    dyndesk::testsupport::TempFolder folder_{"seal-test"};
    const fs::path home_ = folder_.path();
    // The .dyndesk folder is not made in advance, so the first seal must create it as well as the
    // key.
    const std::string keyFile_ = (home_ / ".dyndesk" / "seal.key").string();
};

// Covers an empty value, one byte, a NUL with 0xFF, and 5000 bytes. Every sealed value is one
// version byte, 12 nonce bytes, the sealed bytes and a 16-byte trailer. For "p" that is 1 + 12 + 1
// + 16 = 30 bytes, and the version byte of a new seal is 0x02.
TEST_F(UserSealTest, UnsealsWhatItSealed) {
    for (const std::string& plain :
         {std::string(), std::string("p"), std::string("\0\xFF", 2), std::string(5000, '\xE9')}) {
        const std::string sealed = Sealed(plain, keyFile_);
        ASSERT_EQ(sealed.size(), 1 + 12 + plain.size() + 16);
        EXPECT_EQ(sealed[0], '\x02');
        EXPECT_EQ(UnsealForUser(keyFile_, sealed, kContext), plain);
    }
}

// The context must match byte for byte. Values one character short, one character long, with
// another host, another first word, lower case, or empty are all refused.
TEST_F(UserSealTest, UnsealsOnlyUnderTheContextItWasSealedFor) {
    const std::string sealed = Sealed("S3cret-Pa55", keyFile_);
    const std::string_view others[] = {"",
                                       "OVH srv.example alic",
                                       "OVH srv.example alicex",
                                       "OVH evil.example alice",
                                       "EURODNS srv.example alice",
                                       "ovh srv.example alice"};
    for (const std::string_view other : others) {
        EXPECT_EQ(UnsealForUser(keyFile_, sealed, other), std::nullopt) << other;
    }
    EXPECT_EQ(UnsealForUser(keyFile_, sealed, kContext), "S3cret-Pa55");
    // Relabelled as a value of the version that bound no context, it does not unseal either.
    std::string relabelled = sealed;
    // Byte 0 set to 0x01 makes the value read as the version without a context. Refusal under both
    // the empty context and kContext shows that the context binding cannot be dropped by editing
    // the version byte.
    relabelled[0] = '\x01';
    EXPECT_EQ(UnsealForUser(keyFile_, relabelled, ""), std::nullopt);
    EXPECT_EQ(UnsealForUser(keyFile_, relabelled, kContext), std::nullopt);
}

TEST_F(UserSealTest, AValueSealedBeforeContextsStillUnsealsUnderAny) {
    // SealAsVersion1 uses an existing key, so this seal is there only to create one.
    Sealed("x", keyFile_);  // makes the key
    const std::string old = dyndesk::testsupport::SealAsVersion1(keyFile_, "old secret");
    // "old secret" is 10 bytes, so 1 + 12 + 10 + 16 = 39, the same layout as version 2.
    ASSERT_EQ(old.size(), 1 + 12 + 10 + 16u);
    EXPECT_EQ(UnsealForUser(keyFile_, old, kContext), "old secret");
    // A version 1 value unseals under any context, since it carries none.
    EXPECT_EQ(UnsealForUser(keyFile_, old, "anything"), "old secret");
    std::string damaged = old;
    // Byte 20 lies inside the 10 sealed bytes, which are bytes 13 to 22. A one-bit change there
    // must still be refused for version 1.
    damaged[20] = static_cast<char>(damaged[20] ^ 0x01);
    EXPECT_EQ(UnsealForUser(keyFile_, damaged, kContext), std::nullopt);
}

TEST_F(UserSealTest, UsesAFreshNonceForEverySeal) {
    const std::string a = Sealed("same", keyFile_);
    const std::string b = Sealed("same", keyFile_);
    // Bytes 1 to 12 are the nonce, so two seals of the same text must differ there and as a whole.
    EXPECT_NE(a.substr(1, 12), b.substr(1, 12));
    EXPECT_NE(a, b);
}

TEST_F(UserSealTest, CreatesAPrivateKeyInAPrivateFolderOnTheFirstSeal) {
    // With a umask of 0, modes that came only from defaults would show as 0666 or 0777, so the
    // checks below prove that the code sets 0600 and 0700 itself. The old mask is restored at once
    // so that later tests are unaffected.
    const mode_t oldMask = ::umask(0);  // the modes must not depend on the umask
    Sealed("x", keyFile_);
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(keyFile_), 0600u);
    EXPECT_EQ(ModeOf(fs::path(keyFile_).parent_path()), 0700u);
    EXPECT_EQ(fs::file_size(keyFile_), 32u);
    // Exactly one entry in the folder means that creating the key leaves no temporary or helper
    // files behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(keyFile_).parent_path()), {}), 1);
}

TEST_F(UserSealTest, ClosesAnExistingKeyFolderToOthers) {
    // An existing folder opened to 0755 must be narrowed to 0700 by the seal.
    fs::create_directory(fs::path(keyFile_).parent_path());
    ::chmod(fs::path(keyFile_).parent_path().c_str(), 0755);
    Sealed("x", keyFile_);
    EXPECT_EQ(ModeOf(fs::path(keyFile_).parent_path()), 0700u);
}

TEST_F(UserSealTest, AnUnsealNeverCreatesTheKey) {
    const std::string otherKey = (home_ / "other" / "seal.key").string();
    // Sealing at otherKey creates only that key. The later unseal with keyFile_, whose folder does
    // not exist, must fail and must not create the folder.
    const std::string sealed = Sealed("x", otherKey);
    EXPECT_EQ(UnsealForUser(keyFile_, sealed, kContext), std::nullopt);
    EXPECT_FALSE(fs::exists(fs::path(keyFile_).parent_path()));
}

TEST_F(UserSealTest, RefusesWhatThisKeyDidNotSeal) {
    const std::string sealed = Sealed("password", keyFile_);
    const std::string secondUser = (home_ / "second" / ".dyndesk" / "seal.key").string();
    // Only the folder is made, so the second key is created by the first seal against it.
    fs::create_directories(fs::path(secondUser).parent_path());
    EXPECT_EQ(UnsealForUser(secondUser, Sealed("other", secondUser), kContext), "other");

    // The values are: empty, a bare plain text, 29 zero bytes (the length of a sealed empty value,
    // but with version byte 0), one byte short, 28 bytes (one under the shortest valid value), one
    // byte extra, and a value from another key.
    std::vector<std::string> refused = {"",
                                        "password",
                                        std::string(29, '\0'),
                                        sealed.substr(0, sealed.size() - 1),
                                        sealed.substr(0, 28),
                                        sealed + "x",
                                        Sealed("password", secondUser)};
    // One bit is flipped at each position in turn, so the version byte, every nonce byte, the
    // sealed bytes and the trailer are all covered.
    for (size_t i = 0; i < sealed.size(); ++i) {
        std::string damaged = sealed;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        refused.push_back(damaged);
    }
    for (const std::string& value : refused) {
        EXPECT_EQ(UnsealForUser(keyFile_, value, kContext), std::nullopt) << value.size();
    }
    // An empty key path refuses to unseal instead of using a default location.
    EXPECT_EQ(UnsealForUser("", sealed, kContext), std::nullopt);
}

TEST_F(UserSealTest, FailsWithoutAPlaceForTheKey) {
    // An empty path gives NoKeyLocation, which is kept apart from KeyUnavailable, the status
    // returned for a path that cannot be used.
    EXPECT_EQ(SealForUser("", "x", kContext).status, SealStatus::NoKeyLocation);
    // A regular file in place of a folder blocks the two cases below it. The missing-home case
    // shows that a seal does not create the home folder, only what lies below it.
    std::ofstream(home_ / "file") << "not a folder";
    const std::string cases[] = {
        (home_ / "missing-home" / ".dyndesk" / "seal.key").string(),
        (home_ / "file" / ".dyndesk" / "seal.key").string(),
        (home_ / "file" / "seal.key").string(),
    };
    for (const std::string& keyFile : cases) {
        const auto result = SealForUser(keyFile, "x", kContext);
        EXPECT_FALSE(result.sealed.has_value()) << keyFile;
        EXPECT_EQ(result.status, SealStatus::KeyUnavailable) << keyFile;
    }
}

TEST_F(UserSealTest, NeverReplacesAKeyFileThatIsNotThisUsersRegularFile) {
    const fs::path folder = fs::path(keyFile_).parent_path();
    // The key path is a directory with content. The seal must refuse it and leave the directory
    // whole.
    fs::create_directories(fs::path(keyFile_) / "inside");
    EXPECT_EQ(SealForUser(keyFile_, "x", kContext).status, SealStatus::KeyUnavailable);
    EXPECT_TRUE(fs::is_directory(fs::path(keyFile_) / "inside"));
    // Only root can give the file to another account. A short file owned by someone else is
    // neither set aside nor rewritten.
    if (::geteuid() == 0) {  // another account's key, damaged too: still left as it is
        fs::remove_all(keyFile_);
        std::ofstream(keyFile_) << "short";
        ASSERT_EQ(::chown(keyFile_.c_str(), 65534, 65534), 0);
        EXPECT_EQ(SealForUser(keyFile_, "x", kContext).status, SealStatus::KeyUnavailable);
        EXPECT_EQ(dyndesk::testsupport::ReadFile(keyFile_), "short");
    }
    // The folder still holds only the key path, so nothing was set aside or created next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
}

// The names in the key's folder, sorted.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found.push_back(entry.path().filename().string());
    }
    // Sorting makes comparisons independent of directory order. Because a prefix sorts first,
    // "seal.key" comes before any "seal.key.damaged-…" name, which is why names[1] is the copy set
    // aside.
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(UserSealTest, ADamagedKeyIsClearedAwayAndANewOneMade) {
    const fs::path folder = fs::path(keyFile_).parent_path();
    struct Case {
        const char* what;
        std::string content;
        // The cases with empty or all-zero content expect the file to be removed without a copy.
        // The other cases expect a copy to be set aside.
        bool keptAside;  // what it holds could be of worth
    };
    const Case cases[] = {
        {"empty, as a creation in place that died leaves it", "", false},
        {"zero bytes, as a power cut can leave it", std::string(32, '\0'), false},
        {"too short", "short", true},
        {"a byte too many", std::string(33, 'k'), true},
        {"zero bytes, one too many", std::string(33, '\0'), false},
    };
    for (const Case& c : cases) {
        // Each case starts without a folder, so the seal below makes a fresh key before it is
        // overwritten.
        fs::remove_all(folder);
        const std::string sealedBefore = Sealed("old", keyFile_);
        dyndesk::testsupport::WriteFile(keyFile_, c.content);
        // The damaged key cannot unseal the earlier value, and an unseal must leave the file as it
        // is.
        EXPECT_EQ(UnsealForUser(keyFile_, sealedBefore, kContext), std::nullopt) << c.what;
        // An unseal leaves it; a seal clears it away and makes a new key.
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"seal.key"}) << c.what;
        const std::string sealed = Sealed("new", keyFile_);
        EXPECT_EQ(UnsealForUser(keyFile_, sealed, kContext), "new") << c.what;
        // The earlier value stays unreadable because the new key is a different one.
        EXPECT_EQ(UnsealForUser(keyFile_, sealedBefore, kContext), std::nullopt) << c.what;
        const std::string key = dyndesk::testsupport::ReadFile(keyFile_);
        EXPECT_EQ(key.size(), 32u) << c.what;
        EXPECT_NE(key, std::string(32, '\0')) << c.what;
        const std::vector<std::string> names = NamesIn(folder);
        // When content is kept aside, the folder holds the new key plus one copy whose bytes match
        // the damaged content exactly.
        ASSERT_EQ(names.size(), c.keptAside ? 2u : 1u) << c.what;
        if (c.keptAside) {
            EXPECT_TRUE(names[1].starts_with("seal.key.damaged-")) << names[1];
            EXPECT_EQ(dyndesk::testsupport::ReadFile((folder / names[1]).string()), c.content);
        }
    }
}

TEST_F(UserSealTest, ADamagedKeyIsSetAsideWithoutReplacingOneSetAsideBefore) {
    const fs::path folder = fs::path(keyFile_).parent_path();
    Sealed("x", keyFile_);
    // Every name that the next ten seconds could give is taken already.
    std::vector<std::string> taken;
    const std::time_t now = std::time(nullptr);
    // Eleven names, from now to ten seconds ahead, each a UTC time stamp to the second as the
    // set-aside name uses. They are all written beforehand so that a stamp-based name is already
    // taken whenever the seal runs.
    for (std::time_t second = now; second <= now + 10; ++second) {
        std::tm utc{};
        ASSERT_NE(::gmtime_r(&second, &utc), nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        taken.push_back(keyFile_ + ".damaged-" + stamp);
        dyndesk::testsupport::WriteFile(taken.back(), "earlier");
    }
    dyndesk::testsupport::WriteFile(keyFile_, "damaged");
    Sealed("y", keyFile_);
    for (const std::string& name : taken) {
        EXPECT_EQ(dyndesk::testsupport::ReadFile(name), "earlier") << name;
    }
    const std::vector<std::string> names = NamesIn(folder);
    // There are eleven earlier copies, the new key and one new copy set aside. The copy is found
    // by its content because its name cannot be predicted.
    ASSERT_EQ(names.size(), taken.size() + 2);
    const auto aside = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
        return dyndesk::testsupport::ReadFile((folder / name).string()) == "damaged";
    });
    ASSERT_NE(aside, names.end());
    EXPECT_TRUE(aside->starts_with("seal.key.damaged-")) << *aside;
}

// Whether /proc/locks shows `pid` waiting for a lock.
bool WaitsForALock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    // Surrounding the pid with spaces keeps pid 12 from matching 123. Lines holding "->" are the
    // ones Linux uses in /proc/locks for a request blocked behind another lock.
    const std::string needle = " " + std::to_string(pid) + " ";
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(UserSealTest, AKeyBeingWrittenInPlaceIsWaitedForAndNeverTakenForADamagedOne) {
    fs::create_directories(fs::path(keyFile_).parent_path());
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const std::string theKey(32, 'K');
    // A writer that created the key in place and holds it locked, still empty.
    const pid_t writer = ::fork();
    // The writer creates the key exclusively and takes an exclusive flock while the file is still
    // empty. It signals on ready, waits on finish, then writes 32 bytes and fsyncs. _exit ends the
    // child without running the parent's exit handlers.
    if (writer == 0) {
        const int fd = ::open(keyFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        char byte = 0;
        const bool ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(ready[1], "r", 1) == 1 &&
                        ::read(finish[0], &byte, 1) == 1 &&
                        ::write(fd, theKey.data(), theKey.size()) == 32 && ::fsync(fd) == 0;
        ::_exit(ok ? 0 : 1);
    }
    char byte = 0;
    // Waiting for the writer's signal guarantees that the empty key is already locked before the
    // sealer starts.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const std::string sealedFile = (home_ / "sealed").string();
    const pid_t sealer = ::fork();
    if (sealer == 0) {
        const auto result = SealForUser(keyFile_, "waited", kContext);
        if (result.sealed) dyndesk::testsupport::WriteFile(sealedFile, *result.sealed);
        ::_exit(result.sealed ? 0 : 1);
    }
    // The loop polls every millisecond, up to about 30 seconds, until the sealer is seen blocked
    // on the lock. Only then is the writer allowed to finish.
    for (int i = 0; i < 30000 && !WaitsForALock(sealer); ++i) ::usleep(1000);
    EXPECT_TRUE(WaitsForALock(sealer));
    ASSERT_EQ(::write(finish[1], "f", 1), 1);
    for (const pid_t child : {writer, sealer}) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The key keeps the writer's bytes and nothing is set aside. The sealer therefore waited and
    // used that key instead of treating the empty file as damaged.
    EXPECT_EQ(dyndesk::testsupport::ReadFile(keyFile_), theKey);
    EXPECT_EQ(NamesIn(fs::path(keyFile_).parent_path()), std::vector<std::string>{"seal.key"});
    EXPECT_EQ(UnsealForUser(keyFile_, dyndesk::testsupport::ReadFile(sealedFile), kContext),
              "waited");
    for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}

TEST_F(UserSealTest, AKeyOthersCouldReadIsClosedToThemBeforeUse) {
    const std::string sealed = Sealed("x", keyFile_);
    struct Case {
        mode_t mode;
        mode_t after;
    };
    // Modes that let group or others read or write are narrowed to 0600. 0400 is already
    // owner-only and is left unchanged.
    const Case cases[] = {{0644, 0600}, {0666, 0600}, {0604, 0600}, {0660, 0600}, {0400, 0400}};
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(keyFile_.c_str(), c.mode), 0);
        EXPECT_EQ(UnsealForUser(keyFile_, sealed, kContext), "x") << std::oct << c.mode;
        EXPECT_EQ(ModeOf(keyFile_), c.after) << std::oct << c.mode;
        // The mode is loosened again so that the seal path is checked on its own, apart from the
        // unseal path.
        ASSERT_EQ(::chmod(keyFile_.c_str(), c.mode), 0);
        const std::string again = Sealed("y", keyFile_);
        EXPECT_EQ(ModeOf(keyFile_), c.after) << std::oct << c.mode;
        EXPECT_EQ(UnsealForUser(keyFile_, again, kContext), "y") << std::oct << c.mode;
    }
}

TEST_F(UserSealTest, NeverFollowsASymbolicLinkForTheKeyOrItsFolder) {
    // A 32-byte file that others may read, and a folder holding a good key.
    const fs::path elsewhere = home_ / "elsewhere";
    const std::string elsewhereKey = (elsewhere / "seal.key").string();
    // This seal creates the other key. It is then opened to 0644 in a 0755 folder, so any change
    // made through a link would show.
    const std::string sealedThere = Sealed("theirs", elsewhereKey);
    ASSERT_EQ(::chmod(elsewhereKey.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    const fs::path folder = fs::path(keyFile_).parent_path();
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string link;
    };
    const Case cases[] = {
        {"the key is a link to a readable key",
         [&] {
             fs::create_directory(folder);
             fs::create_symlink(elsewhereKey, keyFile_);
         },
         keyFile_},
        {"the key is a link to nothing",
         [&] {
             fs::create_directory(folder);
             fs::create_symlink(home_ / "nowhere", keyFile_);
         },
         keyFile_},
        {"the folder is a link to a folder with a key",
         [&] { fs::create_directory_symlink(elsewhere, folder); }, folder.string()},
        {"the folder is a link to nothing",
         [&] { fs::create_directory_symlink(home_ / "nowhere", folder); }, folder.string()},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // The ignored error_code keeps a missing path from throwing while each case clears what
        // the previous one left.
        fs::remove_all(folder, ignored);
        fs::remove(folder, ignored);
        c.setUp();
        const auto result = SealForUser(keyFile_, "x", kContext);
        EXPECT_FALSE(result.sealed.has_value()) << c.what;
        // Every case is refused with KeyLinked, whether the link points to a key, to a folder
        // holding a key, or to nothing.
        EXPECT_EQ(result.status, SealStatus::KeyLinked) << c.what;
        // Unsealing through the link also fails, even for a value sealed with the very key the
        // link reaches.
        EXPECT_EQ(UnsealForUser(keyFile_, sealedThere, kContext), std::nullopt) << c.what;
        // Nothing was changed or created through the link.
        EXPECT_EQ(ModeOf(elsewhereKey), 0644u) << c.what;
        EXPECT_EQ(ModeOf(elsewhere.string()), 0755u) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), {}), 1) << c.what;
        EXPECT_FALSE(fs::exists(home_ / "nowhere")) << c.what;
        // The link itself must remain after the refusal.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(c.link))) << c.what;
    }
}

TEST_F(UserSealTest, ProcessesThatSealAtOnceShareOneKey) {
    constexpr int kProcesses = 6;
    std::vector<pid_t> children;
    // Six processes race to seal while no key exists, each writing its value to its own file.
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            const auto result =
                SealForUser(keyFile_, std::string("x").append(std::to_string(i)), kContext);
            bool written = false;
            if (result.sealed) {
                std::ofstream out(home_ / ("sealed" + std::to_string(i)), std::ios::binary);
                written = static_cast<bool>(out << *result.sealed);
            }
            ::_exit(written ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < kProcesses; ++i) {
        const std::string sealed =
            dyndesk::testsupport::ReadFile((home_ / ("sealed" + std::to_string(i))).string());
        // Every value unsealing with the one remaining key file shows that the racers agreed on a
        // single key and did not overwrite one another.
        EXPECT_EQ(UnsealForUser(keyFile_, sealed, kContext),
                  std::string("x").append(std::to_string(i)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(keyFile_).parent_path()), {}), 1);
}

TEST_F(UserSealTest, ACreationKilledBeforeItsLinkLeavesNoLastingCopyOfAKey) {
    const fs::path folder = fs::path(keyFile_).parent_path();
    const auto names = [&] { return NamesIn(folder); };
    for (int kill = 0; kill < 2; ++kill) {
        const pid_t child = ::fork();
        if (child == 0) {
            KeyCreationHooks hooks;
            // The hook kills the process just before the new key is linked into place. This is
            // done twice, so the second creation meets what the first one left.
            hooks.beforeLink = [](const std::string&) { ::kill(::getpid(), SIGKILL); };
            SealForUser(keyFile_, "x", kContext, hooks);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    // The second creation cleared what the first left; its own never-used key is left.
    ASSERT_EQ(names().size(), 1u);
    // A lone "seal.key."-prefixed name is left and no key is in place.
    EXPECT_TRUE(names()[0].starts_with("seal.key.")) << names()[0];
    EXPECT_FALSE(fs::exists(keyFile_));

    const std::string sealed = Sealed("x", keyFile_);
    // A normal seal clears that leftover and leaves only the key.
    EXPECT_EQ(names(), std::vector<std::string>{"seal.key"});

    // A creation that died between its link and the removal of its temporary name left a second
    // name of the key: the next seal removes the name and keeps the key.
    const std::string secondName = keyFile_ + ".0123456789ab.tmp";
    // A hard link gives the key a second, temporary-looking name, as a creation that died after
    // linking would leave.
    ASSERT_EQ(::link(keyFile_.c_str(), secondName.c_str()), 0);
    Sealed("y", keyFile_);
    EXPECT_EQ(names(), std::vector<std::string>{"seal.key"});
    // The next seal removes the extra name but keeps the key itself, so the value sealed earlier
    // still unseals.
    EXPECT_EQ(UnsealForUser(keyFile_, sealed, kContext), "x");
}

TEST_F(UserSealTest, AKeyClearedAwayWhileBeingWrittenInPlaceIsMadeAgain) {
    // A file system with neither hard links nor renames that never replace; a reader takes the
    // first key, still empty and not yet locked, for a damaged one and removes it.
    using dyndesk::platform::WriteStep;
    int locks = 0;
    KeyCreationHooks hooks;
    // Failing Link with EPERM and RenameNoReplace with EINVAL forces the write-in-place path, and
    // every other step gets 0. On the first LockInPlace the key is unlinked, as if a reader had
    // removed it.
    hooks.beforeStep = [&](WriteStep step) {
        if (step == WriteStep::Link) return EPERM;
        if (step == WriteStep::RenameNoReplace) return EINVAL;
        if (step == WriteStep::LockInPlace && locks++ == 0) ::unlink(keyFile_.c_str());
        return 0;
    };
    const auto result = SealForUser(keyFile_, "again", kContext, hooks);
    ASSERT_TRUE(result.sealed.has_value());
    // Two LockInPlace steps show the creation was made again once, and the folder ends with only
    // the key.
    EXPECT_EQ(locks, 2);
    EXPECT_EQ(UnsealForUser(keyFile_, *result.sealed, kContext), "again");
    EXPECT_EQ(NamesIn(fs::path(keyFile_).parent_path()), std::vector<std::string>{"seal.key"});
}

TEST(DefaultKeyFile, LiesInTheHomeFolderOfThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    std::string home = entry->pw_dir;
    // A home of "/" is cleared so the result is "/.dyndesk/seal.key", not "//.dyndesk/seal.key".
    if (home == "/") home.clear();
    EXPECT_EQ(DefaultKeyFile(), home + "/.dyndesk/seal.key");
}

}  // namespace
