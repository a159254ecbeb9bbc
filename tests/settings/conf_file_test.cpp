// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "settings/settings_file.h"
#include "settings_fixture.h"

namespace {

namespace fs = std::filesystem;
using dyndesk::settings::ConfFileExists;
using dyndesk::settings::ConfFileNameFor;
using dyndesk::settings::CreateDefaultConf;
using dyndesk::settings::DefaultLocation;
using dyndesk::settings::GetConfFileName;
using dyndesk::settings::ProviderSettings;
using dyndesk::settings::ReadServerConf;
using dyndesk::settings::SettingsWriteError;
using dyndesk::settings::WriteServerConf;

// The exact bytes CreateDefaultConf must write: two sections of seven empty keys in a fixed order,
// CRLF line ends, one blank line between the sections and none after the last.
const char kDefaultConf[] =
    "[OVH]\r\nServerName=\r\nUserName=\r\nPassword=\r\nDomain1=\r\nDomain2=\r\nDomain3=\r\n"
    "Domain4=\r\n\r\n[EURODNS]\r\nServerName=\r\nUserName=\r\nPassword=\r\nDomain1=\r\n"
    "Domain2=\r\nDomain3=\r\nDomain4=\r\n";

// Only the part after the last dot of the final component is replaced: a dot in a folder name
// stays, a name without one gets ".ini" appended, and a leading dot counts as the start of an
// extension, so "/opt/.dyndesk" loses its whole name.
TEST(ConfFileNameFor, ReplacesTheExtensionOfTheLastPathComponentOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/apps/client.exe", "/opt/apps/client.ini"},
        {"/opt/apps/release.1/client", "/opt/apps/release.1/client.ini"},
        {"/opt/apps/client.setup.exe", "/opt/apps/client.setup.ini"},
        {"/opt/release.1/dyndesk", "/opt/release.1/dyndesk.ini"},
        {"/opt/dyndesk.", "/opt/dyndesk.ini"},
        {"/opt/a:b.c", "/opt/a:b.ini"},    // a colon is an ordinary character here
        {"/opt/a\\b.c", "/opt/a\\b.ini"},  // and so is a backslash
        {"/opt/.dyndesk", "/opt/.ini"},
        {"dyndesk", "dyndesk.ini"},
        {"", ".ini"},
    };
    for (const auto& [exe, conf] : cases) EXPECT_EQ(ConfFileNameFor(exe), conf) << exe;
    // A 506-character path, 1 + 300 + 1 + 200 + 4, whose ".bin" must become ".ini" with nothing
    // else cut.
    const std::string deep = "/" + std::string(300, 'd') + "/" + std::string(200, 'e') + ".bin";
    EXPECT_EQ(ConfFileNameFor(deep), deep.substr(0, deep.size() - 4) + ".ini");
}

TEST(GetConfFileName, NamesTheFileBesideThisExecutable) {
    // /proc/self/exe resolves to the running test binary, so the expected name is built from the
    // real executable path, not from argv.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetConfFileName(), ConfFileNameFor(exe.string()));
    EXPECT_EQ(fs::path(GetConfFileName()).parent_path(), exe.parent_path());
    EXPECT_EQ(DefaultLocation().confFile, GetConfFileName());
    EXPECT_TRUE(DefaultLocation().keyFile.ends_with("/.dyndesk/seal.key"));
}

TEST_F(SettingsTest, ConfFileExistsForAFileOnly) {
    // An empty file counts; a directory, a missing file, a file under a missing folder and an
    // empty path do not.
    PutConf("");
    fs::create_directory(dir_ / "dir.ini");
    EXPECT_TRUE(ConfFileExists(where_.confFile));
    EXPECT_FALSE(ConfFileExists((dir_ / "dir.ini").string()));
    EXPECT_FALSE(ConfFileExists((dir_ / "missing.ini").string()));
    EXPECT_FALSE(ConfFileExists((dir_ / "missing" / "x.ini").string()));
    EXPECT_FALSE(ConfFileExists(""));
}

TEST_F(SettingsTest, CreateDefaultConfWritesBothSectionsWithEmptyKeys) {
    CreateDefaultConf(where_);
    EXPECT_EQ(Conf(), kDefaultConf);
    EXPECT_FALSE(fs::exists(where_.keyFile));  // empty passwords need no key
}

// Settings start filled with markers so that any change shows: with no file, or a directory in its
// place, all seven fields keep their old values instead of being cleared.
TEST_F(SettingsTest, ReadServerConfChangesNothingWithoutAFile) {
    ProviderSettings settings{"s", "u", "p", "d1", "d2", "d3", "d4"};
    const ProviderSettings before = settings;
    ReadServerConf(where_, "OVH", settings);
    EXPECT_EQ(settings, before);
    fs::create_directory(where_.confFile);  // a directory is no settings file either
    ReadServerConf(where_, "OVH", settings);
    EXPECT_EQ(settings, before);
}

TEST_F(SettingsTest, ReadServerConfReadsTheProvidersSection) {
    struct Case {
        const char* what;
        std::string conf;
        ProviderSettings expected;
    };
    const std::string longValue(3000, 'v');
    // Unlike a missing file, a file without the section or an empty file clears all seven fields.
    // The hand-written case shows names matched regardless of case, blanks around "=" and the
    // value dropped, quotes removed, ";" lines skipped, and a lone non-ASCII byte read as
    // Windows-1252 and returned in UTF-8. A 3000-character value is cut to its first 2047.
    const Case cases[] = {
        {"no section", "[EURODNS]\r\nServerName=e\r\n", {}},
        {"empty file", "", {}},
        {"all keys",
         "[OVH]\r\nServerName=ovh.example:8080\r\nUserName=me\r\nPassword=\r\nDomain1=a.example\r\n"
         "Domain2=\r\nDomain3=c.example\r\nDomain4=d.example\r\n[EURODNS]\r\nUserName=other\r\n",
         {"ovh.example:8080", "me", "", "a.example", "", "c.example", "d.example"}},
        {"by hand",
         "[ovh]\nusername = \"me\" \n; ServerName=x\ndomain1=b\xE9.example\n",
         {"", "me", "", "b\xC3\xA9.example", "", "", ""}},
        {"cut to 2047",
         "[OVH]\r\nDomain4=" + longValue + "\r\n",
         {"", "", "", "", "", "", longValue.substr(0, 2047)}},
        {"plain password", "[OVH]\r\nPassword=c2VjcmV0\r\n", {"", "", "secret", "", "", "", ""}},
        {"plain password in Windows-1252",
         "[OVH]\r\nPassword=6Q==\r\n",
         {"", "", "\xC3\xA9", "", "", "", ""}},
    };
    // A Password that is not a seal is read as the Base64 of Windows-1252 text, as the last two
    // cases expect.
    for (const Case& c : cases) {
        PutConf(c.conf);
        ProviderSettings settings{"s", "u", "p", "d1", "d2", "d3", "d4"};
        ReadServerConf(where_, "OVH", settings);
        EXPECT_EQ(settings, c.expected) << c.what;
    }
}

// Only the target section's values change: the other section stays byte for byte as
// CreateDefaultConf left it, and a read gives back exactly what was written.
TEST_F(SettingsTest, WriteServerConfWritesTheSevenKeysInOrder) {
    CreateDefaultConf(where_);
    const ProviderSettings written{"srv.example", "user", "", "a.example", "", "c.example", ""};
    WriteServerConf(where_, "EURODNS", written);
    EXPECT_EQ(Conf(),
              "[OVH]\r\nServerName=\r\nUserName=\r\nPassword=\r\nDomain1=\r\nDomain2=\r\n"
              "Domain3=\r\nDomain4=\r\n\r\n[EURODNS]\r\nServerName=srv.example\r\n"
              "UserName=user\r\nPassword=\r\nDomain1=a.example\r\nDomain2=\r\n"
              "Domain3=c.example\r\nDomain4=\r\n");
    ProviderSettings read{"x", "x", "x", "x", "x", "x", "x"};
    ReadServerConf(where_, "EURODNS", read);
    EXPECT_EQ(read, written);
}

TEST_F(SettingsTest, WriteServerConfCreatesAMissingFileAndKeepsWhatItDoesNotWrite) {
    WriteServerConf(where_, "OVH", {"s", "", "", "", "", "", ""});
    EXPECT_EQ(Conf(),
              "[OVH]\r\nServerName=s\r\nUserName=\r\nPassword=\r\nDomain1=\r\nDomain2=\r\n"
              "Domain3=\r\nDomain4=\r\n");
    // In a hand-made file the existing key is rewritten in place with CRLF and no blanks, the
    // unknown Extra line stays where it was, and the six missing keys are added in order at the
    // end of the section, before the next header; the comment and the other section keep their LF
    // line ends.
    PutConf("; mine\n[OVH]\nServerName = old\nExtra=kept\n[Other]\nServerName=x\n");
    WriteServerConf(where_, "OVH", {"new", "", "", "", "", "", ""});
    EXPECT_EQ(Conf(),
              "; mine\n[OVH]\nServerName=new\r\nExtra=kept\nUserName=\r\nPassword=\r\n"
              "Domain1=\r\nDomain2=\r\nDomain3=\r\nDomain4=\r\n[Other]\nServerName=x\n");
}

TEST_F(SettingsTest, AWriteKilledMidwayLeavesTheSectionAllOldAndTheNextOneAllNew) {
    const ProviderSettings old{"old.example", "olduser", "oldpass", "o1", "o2", "o3", "o4"};
    const ProviderSettings typed{"new.example", "newuser", "newpass", "n1", "", "n3", ""};
    CreateDefaultConf(where_);
    WriteServerConf(where_, "OVH", old);
    const std::string before = Conf();
    // The write runs in a forked child so that SIGKILL ends only the writer; the hook kills it
    // after its temporary copy exists but before that copy takes the file's place.
    const pid_t child = ::fork();
    if (child == 0) {
        dyndesk::platform::ProfileReplaceHooks hooks;
        // SIGKILL cannot be caught, so the hook never returns; its return value only fits the
        // hook's signature.
        hooks.beforeRename = [](const std::string&) {
            ::kill(::getpid(), SIGKILL);
            return true;
        };
        WriteServerConf(where_, "OVH", typed, hooks);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit here would mean the hook was never reached, the write finished, and the checks
    // below would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(Conf(), before);
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read, old);
    const auto leftovers = [&] {
        return std::count_if(fs::directory_iterator(dir_), {}, [](const fs::directory_entry& e) {
            return e.path().filename().string().ends_with(".tmp");
        });
    };
    EXPECT_EQ(leftovers(), 1);  // the dead writer's copy, until the next write

    // A full write now lands the typed values and leaves no ".tmp" file behind.
    WriteServerConf(where_, "OVH", typed);
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read, typed);
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(SettingsTest, ALineBreakInAValueIsWrittenAsABlank) {
    CreateDefaultConf(where_);
    // Each CR and each LF becomes one blank, so "a\r\nb" reads back as "a  b", and the trailing
    // blank from "x\r" is trimmed on read. The injected header stays inside a value, so the other
    // section stays empty and the file keeps 17 line ends: 8 lines per section plus the blank line
    // between them.
    WriteServerConf(where_, "OVH",
                    {"a\r\nb", "u\nv", "", "[EURODNS]\r\nDomain1=evil", "", "", "x\r"});
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read, (ProviderSettings{"a  b", "u v", "", "[EURODNS]  Domain1=evil", "", "", "x"}));
    ReadServerConf(where_, "EURODNS", read);
    EXPECT_EQ(read, ProviderSettings{});
    const std::string conf = Conf();
    EXPECT_EQ(std::count(conf.begin(), conf.end(), '\n'), 17);
}

TEST_F(SettingsTest, CharactersThatWindows1252LacksAreStoredAsQuestionMarks) {
    // A three-byte character outside Windows-1252 is stored as one "?", which is also what reads
    // back, while é and € become single bytes in the file and come back as the same UTF-8.
    WriteServerConf(where_, "OVH",
                    {"\xE4\xB8\xAD.example", "Jos\xC3\xA9 \xE2\x82\xAC", "", "", "", "", ""});
    EXPECT_NE(Conf().find("ServerName=?.example\r\n"), std::string::npos);
    EXPECT_NE(Conf().find("UserName=Jos\xE9 \x80\r\n"), std::string::npos);
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read.ServerName, "?.example");
    EXPECT_EQ(read.UserName, "Jos\xC3\xA9 \xE2\x82\xAC");
}

// Both a read-only file and one with no permission bits make WriteServerConf and CreateDefaultConf
// throw with the fixed message ending in the file's path; ADD_FAILURE is reached only if a call
// returns.
TEST_F(SettingsTest, RefusedWritesFailWithTheMessageAndLeaveTheFileAsItWas) {
    const std::string message =
        "Impossible d'\xC3\xA9"
        "crire dans " +
        where_.confFile;
    const ProviderSettings settings{"s", "u", "", "d", "", "", ""};
    struct Case {
        const char* what;
        void (*setUp)(const std::string& confFile);
    };
    const Case cases[] = {
        {"no write bit", [](const std::string& confFile) { ::chmod(confFile.c_str(), 0444); }},
        {"no bit at all", [](const std::string& confFile) { ::chmod(confFile.c_str(), 0); }},
    };
    for (const Case& c : cases) {
        PutConf(kDefaultConf);
        ::chmod(where_.confFile.c_str(), 0644);
        c.setUp(where_.confFile);
        for (int op = 0; op < 2; ++op) {
            try {
                if (op == 0) WriteServerConf(where_, "OVH", settings);
                if (op == 1) CreateDefaultConf(where_);
                ADD_FAILURE() << c.what << ": not refused";
            } catch (const SettingsWriteError& error) {
                EXPECT_EQ(error.what(), message) << c.what;
            }
        }
        ::chmod(where_.confFile.c_str(), 0644);
        EXPECT_EQ(Conf(), kDefaultConf) << c.what;
    }
}

// A directory in place of the file and a file in a missing folder are refused by both calls;
// afterwards the directory is still empty and the missing folder has not been created.
TEST_F(SettingsTest, ADirectoryOrAMissingFolderIsRefusedWithTheMessage) {
    const ProviderSettings settings{"s", "u", "pw", "d", "", "", ""};
    const std::string paths[] = {(dir_ / "dir.ini").string(),
                                 (dir_ / "missing" / "x.ini").string()};
    fs::create_directory(paths[0]);
    for (const std::string& path : paths) {
        dyndesk::settings::SettingsLocation where = where_;
        where.confFile = path;
        const std::string message =
            "Impossible d'\xC3\xA9"
            "crire dans " +
            path;
        // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the
        // exception's type.
        EXPECT_THROW(
            try { WriteServerConf(where, "OVH", settings); } catch (const SettingsWriteError& e) {
                EXPECT_EQ(e.what(), message);
                throw;
            },
            SettingsWriteError);
        EXPECT_THROW(CreateDefaultConf(where), SettingsWriteError);
    }
    EXPECT_TRUE(fs::is_directory(paths[0]));
    EXPECT_TRUE(fs::is_empty(paths[0]));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
