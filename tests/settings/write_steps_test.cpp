// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// Every step of the settings file's and the key's writes, stopped (the process killed just before
// it) or failed (the step's system call refused with EIO): the next read gets the old or the new
// settings whole, the key is whole or absent, and the next write leaves nothing behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/write_step.h"
#include "settings/settings_file.h"
#include "settings_fixture.h"

namespace {

namespace fs = std::filesystem;
using dyndesk::platform::ProfileReplaceHooks;
using dyndesk::platform::WriteStep;
using dyndesk::platform::WriteStepHook;
using dyndesk::settings::CreateDefaultConf;
using dyndesk::settings::ProviderSettings;
using dyndesk::settings::ReadServerConf;
using dyndesk::settings::SettingsWriteError;
using dyndesk::settings::WriteServerConf;
using S = WriteStep;

// What the file system refuses, as one without hard links or without renames that never replace.
struct FileSystem {
    bool links = true;
    bool renameNoReplace = true;
};

// The steps of a write, in order, and how many of the first belong to the key.
struct Steps {
    std::vector<WriteStep> all;
    size_t keySteps = 0;
};

const ProviderSettings kOld{"old.example", "olduser", "oldpass", "o1", "", "o3", ""};
const ProviderSettings kTyped{"new.example", "newuser", "newpass", "n1", "n2", "", "n4"};
const ProviderSettings kEuro{"euro.example", "eurouser", "", "e1", "", "", ""};

ProfileReplaceHooks StepHooks(const WriteStepHook& hook) {
    ProfileReplaceHooks hooks;
    hooks.beforeStep = hook;
    return hooks;
}

class WriteStepsTest : public SettingsTest {
  protected:
    std::string KeyFolder() const { return fs::path(where_.keyFile).parent_path().string(); }

    // Starts again from an empty test folder, then sets up the state before the write.
    void Reset(const std::function<void()>& before) {
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
        fs::create_directory(dir_ / "home");
        if (before) before();
    }

    // The hook of one run: refuses what the file system lacks, records each step, and at the
    // `at`-th step calls `fault` (which kills the process or gives an error).
    static WriteStepHook Hook(FileSystem system, size_t at, std::vector<WriteStep>& seen,
                              const std::function<int(WriteStep)>& fault) {
        return [system, at, &seen, fault](WriteStep step) {
            seen.push_back(step);
            if (seen.size() - 1 == at) return fault(step);
            if (step == S::Link && !system.links) return EPERM;
            if (step == S::RenameNoReplace && !system.renameNoReplace) return EINVAL;
            return 0;
        };
    }

    // The names left in the settings folder, the home folder and the key's folder.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const fs::path& folder : {dir_, dir_ / "home", fs::path(KeyFolder())}) {
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Whether the key file holds a usable key: 32 bytes, not all zero.
    bool KeyWhole() const {
        const std::string key = dyndesk::testsupport::ReadFile(where_.keyFile);
        return key.size() == 32 && key.find_first_not_of('\0') != std::string::npos;
    }

    // The settings of both sections as the next read gets them; nothing without a file.
    std::optional<std::pair<ProviderSettings, ProviderSettings>> Read() const {
        if (!fs::exists(where_.confFile)) return std::nullopt;
        ProviderSettings ovh;
        ProviderSettings euro;
        ReadServerConf(where_, "OVH", ovh);
        ReadServerConf(where_, "EURODNS", euro);
        return std::make_pair(ovh, euro);
    }

    // Runs `write` with the `at`-th step killed, in a child process; the step it died before, or
    // nothing when the write has no such step (and then ended normally).
    static std::optional<WriteStep> CrashAt(
        size_t at, FileSystem system, const std::function<void(const WriteStepHook&)>& write) {
        int pipe[2];
        EXPECT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            std::vector<WriteStep> seen;
            write(Hook(system, at, seen, [&](WriteStep step) {
                const auto byte = static_cast<char>(step);
                if (::write(pipe[1], &byte, 1) == 1) ::kill(::getpid(), SIGKILL);
                return EIO;
            }));
            ::_exit(0);
        }
        ::close(pipe[1]);
        char byte = 0;
        const bool died = ::read(pipe[0], &byte, 1) == 1;
        ::close(pipe[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (!died) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << at;
            return std::nullopt;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << at;
        return static_cast<WriteStep>(byte);
    }

    // What every step of a write must leave: `old` or `typed` whole (nothing: no file), the key
    // whole or absent (or, created in place, not yet written while nothing sealed with it is
    // stored), and after the same write done again, the typed settings and only `lasting` names.
    struct Write {
        std::function<void()> before;
        std::function<void(const WriteStepHook&)> run;
        std::optional<std::pair<ProviderSettings, ProviderSettings>> old;
        std::pair<ProviderSettings, ProviderSettings> typed;
        Steps steps;
        FileSystem fileSystem;
        std::vector<std::string> lasting;
    };

    void ExpectOldOrNewWhole(const Write& w, const std::string& what) {
        const auto read = Read();
        const bool isOld = read == w.old;
        EXPECT_TRUE(isOld || read == w.typed) << what;
        if (fs::exists(where_.keyFile) && !KeyWhole()) {
            EXPECT_FALSE(w.fileSystem.links || w.fileSystem.renameNoReplace)
                << what << ": a cut key";
            EXPECT_TRUE(isOld) << what << ": settings sealed with a cut key";
        }
    }

    void ExpectTheNextWriteCompletes(const Write& w, const std::string& what) {
        w.run({});
        EXPECT_EQ(Read(), w.typed) << what;
        EXPECT_EQ(Names(), w.lasting) << what;
        if (fs::exists(where_.keyFile)) {
            EXPECT_TRUE(KeyWhole()) << what;
        }
    }

    void ExpectEveryStepCrashSafe(const Write& w) {
        for (size_t at = 0;; ++at) {
            Reset(w.before);
            const std::optional<WriteStep> step = CrashAt(at, w.fileSystem, w.run);
            if (!step) {
                EXPECT_EQ(at, w.steps.all.size());
                break;
            }
            const std::string what = "killed before step " + std::to_string(at);
            ASSERT_LT(at, w.steps.all.size()) << what;
            EXPECT_EQ(*step, w.steps.all[at]) << what;
            ExpectOldOrNewWhole(w, what);
            ExpectTheNextWriteCompletes(w, what);
        }
    }

    void ExpectEveryStepFailureReported(const Write& w) {
        const std::string keyMessage =
            "Impossible de prot\xC3\xA9ger le mot de passe : la cl\xC3\xA9 " + where_.keyFile +
            " ne peut \xC3\xAAtre ni lue ni cr\xC3\xA9\xC3\xA9"
            "e";
        const std::string fileMessage =
            "Impossible d'\xC3\xA9"
            "crire dans " +
            where_.confFile;
        for (size_t at = 0; at < w.steps.all.size(); ++at) {
            Reset(w.before);
            const std::string what = "step " + std::to_string(at) + " failed";
            std::vector<WriteStep> seen;
            try {
                w.run(Hook(w.fileSystem, at, seen, [](WriteStep) { return EIO; }));
                ADD_FAILURE() << what << ": the write reported success";
            } catch (const SettingsWriteError& error) {
                EXPECT_EQ(error.what(), at < w.steps.keySteps ? keyMessage : fileMessage) << what;
            }
            EXPECT_EQ(seen.size(), at + 1) << what << ": went on after the failure";
            ExpectOldOrNewWhole(w, what);
            for (const std::string& name : Names()) {
                EXPECT_FALSE(name.ends_with(".tmp")) << what << ": " << name << " left";
            }
            ExpectTheNextWriteCompletes(w, what);
        }
        std::vector<WriteStep> seen;
        Reset(w.before);
        w.run(Hook(w.fileSystem, w.steps.all.size(), seen, [](WriteStep) { return EIO; }));
        EXPECT_EQ(seen, w.steps.all);
    }

    void ExpectEveryStepSafe(const Write& w) {
        ExpectEveryStepCrashSafe(w);
        ExpectEveryStepFailureReported(w);
    }

    Write FirstSave(FileSystem system, const std::vector<WriteStep>& placing) {
        Steps steps{{S::MakeFolder, S::CreateTemporary, S::WriteData, S::SyncData}, 0};
        steps.all.insert(steps.all.end(), placing.begin(), placing.end());
        steps.all.insert(steps.all.end(), {S::SyncFolder, S::SyncParentFolder});
        steps.keySteps = steps.all.size();
        steps.all.insert(steps.all.end(), kFileSteps.begin(), kFileSteps.end());
        return Write{[this] {
                         CreateDefaultConf(where_);
                         WriteServerConf(where_, "EURODNS", kEuro);
                     },
                     [this](const WriteStepHook& hook) {
                         WriteServerConf(where_, "OVH", kTyped, StepHooks(hook));
                     },
                     std::make_pair(ProviderSettings{}, kEuro),
                     std::make_pair(kTyped, kEuro),
                     steps,
                     system,
                     {".dyndesk", "dyndesk.ini", "home", "seal.key"}};
    }

    const std::vector<WriteStep> kFileSteps = {S::CreateTemporary, S::WriteData, S::SyncData,
                                               S::Rename, S::SyncFolder};
};

TEST_F(WriteStepsTest, TheFirstStartWritesBothSectionsInOneReplacement) {
    const ProviderSettings empty;
    ExpectEveryStepSafe(
        {{},
         [this](const WriteStepHook& hook) { CreateDefaultConf(where_, StepHooks(hook)); },
         std::nullopt,
         std::make_pair(empty, empty),
         {kFileSteps, 0},
         {},
         {"dyndesk.ini", "home"}});
}

TEST_F(WriteStepsTest, TheFirstSaveMakesTheKeyThenWritesTheFile) {
    ExpectEveryStepSafe(FirstSave({}, {S::Link}));
}

TEST_F(WriteStepsTest, WithoutHardLinksTheKeyIsRenamedIntoPlaceWithoutReplacing) {
    ExpectEveryStepSafe(FirstSave({.links = false}, {S::Link, S::RenameNoReplace}));
}

TEST_F(WriteStepsTest, WithoutHardLinksOrSafeRenamesTheKeyIsWrittenInPlaceUnderALock) {
    ExpectEveryStepSafe(FirstSave({.links = false, .renameNoReplace = false},
                                  {S::Link, S::RenameNoReplace, S::CreateInPlace, S::LockInPlace,
                                   S::WriteData, S::SyncData}));
}

TEST_F(WriteStepsTest, ALaterSaveKeepsTheKeyAndReplacesTheFile) {
    Steps steps{{S::MakeFolder, S::SyncFolder, S::SyncParentFolder}, 3};
    steps.all.insert(steps.all.end(), kFileSteps.begin(), kFileSteps.end());
    ExpectEveryStepSafe({[this] {
                             CreateDefaultConf(where_);
                             WriteServerConf(where_, "OVH", kOld);
                             WriteServerConf(where_, "EURODNS", kEuro);
                         },
                         [this](const WriteStepHook& hook) {
                             WriteServerConf(where_, "OVH", kTyped, StepHooks(hook));
                         },
                         std::make_pair(kOld, kEuro),
                         std::make_pair(kTyped, kEuro),
                         steps,
                         {},
                         {".dyndesk", "dyndesk.ini", "home", "seal.key"}});
}

}  // namespace
