#include "platform/protect/user_seal.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using dyndesk::platform::DefaultKeyFile;
using dyndesk::platform::SealFailure;
using dyndesk::platform::SealForUser;
using dyndesk::platform::UnsealForUser;

class UserSealTest : public ::testing::Test {
  protected:
    std::string Sealed(std::string_view plain, const std::string& keyFile) {
        auto result = SealForUser(keyFile, plain);
        EXPECT_TRUE(result.sealed.has_value());
        return result.sealed.value_or("");
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    dyndesk::testsupport::TempFolder folder_{"seal-test"};
    const fs::path home_ = folder_.path();
    const std::string keyFile_ = (home_ / ".dyndesk" / "seal.key").string();
};

TEST_F(UserSealTest, UnsealsWhatItSealed) {
    for (const std::string& plain :
         {std::string(), std::string("p"), std::string("\0\xFF", 2), std::string(5000, '\xE9')}) {
        const std::string sealed = Sealed(plain, keyFile_);
        ASSERT_EQ(sealed.size(), 1 + 12 + plain.size() + 16);
        EXPECT_EQ(sealed[0], '\x01');
        EXPECT_EQ(UnsealForUser(keyFile_, sealed), plain);
    }
}

TEST_F(UserSealTest, UsesAFreshNonceForEverySeal) {
    const std::string a = Sealed("same", keyFile_);
    const std::string b = Sealed("same", keyFile_);
    EXPECT_NE(a.substr(1, 12), b.substr(1, 12));
    EXPECT_NE(a, b);
}

TEST_F(UserSealTest, CreatesAPrivateKeyInAPrivateFolderOnTheFirstSeal) {
    const mode_t oldMask = ::umask(0);  // the modes must not depend on the umask
    Sealed("x", keyFile_);
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(keyFile_), 0600u);
    EXPECT_EQ(ModeOf(fs::path(keyFile_).parent_path()), 0700u);
    EXPECT_EQ(fs::file_size(keyFile_), 32u);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(keyFile_).parent_path()), {}), 1);
}

TEST_F(UserSealTest, ClosesAnExistingKeyFolderToOthers) {
    fs::create_directory(fs::path(keyFile_).parent_path());
    ::chmod(fs::path(keyFile_).parent_path().c_str(), 0755);
    Sealed("x", keyFile_);
    EXPECT_EQ(ModeOf(fs::path(keyFile_).parent_path()), 0700u);
}

TEST_F(UserSealTest, AnUnsealNeverCreatesTheKey) {
    const std::string otherKey = (home_ / "other" / "seal.key").string();
    const std::string sealed = Sealed("x", otherKey);
    EXPECT_EQ(UnsealForUser(keyFile_, sealed), std::nullopt);
    EXPECT_FALSE(fs::exists(fs::path(keyFile_).parent_path()));
}

TEST_F(UserSealTest, RefusesWhatThisKeyDidNotSeal) {
    const std::string sealed = Sealed("password", keyFile_);
    const std::string secondUser = (home_ / "second" / ".dyndesk" / "seal.key").string();
    fs::create_directories(fs::path(secondUser).parent_path());
    EXPECT_EQ(UnsealForUser(secondUser, Sealed("other", secondUser)), "other");

    std::vector<std::string> refused = {"",
                                        "password",
                                        std::string(29, '\0'),
                                        sealed.substr(0, sealed.size() - 1),
                                        sealed.substr(0, 28),
                                        sealed + "x",
                                        Sealed("password", secondUser)};
    for (size_t i = 0; i < sealed.size(); ++i) {
        std::string damaged = sealed;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        refused.push_back(damaged);
    }
    for (const std::string& value : refused) {
        EXPECT_EQ(UnsealForUser(keyFile_, value), std::nullopt) << value.size();
    }
    EXPECT_EQ(UnsealForUser("", sealed), std::nullopt);
}

TEST_F(UserSealTest, FailsWithoutAPlaceForTheKey) {
    EXPECT_EQ(SealForUser("", "x").failure, SealFailure::NoKeyLocation);
    std::ofstream(home_ / "file") << "not a folder";
    const std::string cases[] = {
        (home_ / "missing-home" / ".dyndesk" / "seal.key").string(),
        (home_ / "file" / ".dyndesk" / "seal.key").string(),
        (home_ / "file" / "seal.key").string(),
    };
    for (const std::string& keyFile : cases) {
        const auto result = SealForUser(keyFile, "x");
        EXPECT_FALSE(result.sealed.has_value()) << keyFile;
        EXPECT_EQ(result.failure, SealFailure::KeyUnavailable) << keyFile;
    }
}

TEST_F(UserSealTest, NeverReplacesAKeyItCannotUse) {
    fs::create_directories(fs::path(keyFile_).parent_path());
    std::ofstream(keyFile_) << "short";
    const auto result = SealForUser(keyFile_, "x");
    EXPECT_FALSE(result.sealed.has_value());
    EXPECT_EQ(result.failure, SealFailure::KeyUnavailable);
    std::ifstream in(keyFile_);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "short");
}

TEST_F(UserSealTest, ProcessesThatSealAtOnceShareOneKey) {
    constexpr int kProcesses = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            const auto result = SealForUser(keyFile_, "x" + std::to_string(i));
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
        std::ifstream in(home_ / ("sealed" + std::to_string(i)), std::ios::binary);
        std::stringstream sealed;
        sealed << in.rdbuf();
        EXPECT_EQ(UnsealForUser(keyFile_, sealed.str()), "x" + std::to_string(i));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(keyFile_).parent_path()), {}), 1);
}

TEST(DefaultKeyFile, LiesInTheHomeFolderOfThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    std::string home = entry->pw_dir;
    if (home == "/") home.clear();
    EXPECT_EQ(DefaultKeyFile(), home + "/.dyndesk/seal.key");
}

}  // namespace
