// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/base64.h"
#include "platform/text/single_byte.h"
#include "settings/settings_file.h"
#include "settings_fixture.h"

namespace {

namespace fs = std::filesystem;
using dyndesk::settings::CreateDefaultConf;
using dyndesk::settings::DecodePassword;
using dyndesk::settings::EncodePassword;
using dyndesk::settings::ProviderSettings;
using dyndesk::settings::ReadServerConf;
using dyndesk::settings::SettingsWriteError;
using dyndesk::settings::WriteServerConf;
using dyndesk::text::Base64DecodeLenient;
using dyndesk::text::Base64Encode;

// The value of one key line of a file's content, up to its line end.
std::string LineValue(const std::string& conf, const std::string& key) {
    const size_t at = conf.find("\n" + key + "=");
    if (at == std::string::npos) return "<none>";
    const size_t begin = at + key.size() + 2;
    return conf.substr(begin, conf.find("\r\n", begin) - begin);
}

TEST_F(SettingsTest, ALongPasswordRoundTripsSealedOnOneLine) {
    // 1504 bytes is the longest password whose stored value fits in 2047 characters.
    std::string password;
    while (password.size() < 1400) password += "p\xC3\xA9\xE2\x82\xAC!";  // "pé€!"
    password.resize(1400);
    password += std::string(1504 - dyndesk::text::Utf8ToCp1252(password).size(), 'z');
    ASSERT_EQ(dyndesk::text::Utf8ToCp1252(password).size(), 1504u);

    CreateDefaultConf(where_);
    WriteServerConf(where_, "OVH", {"s", "u", password, "", "", "", ""});
    const std::string conf = Conf();
    const std::string stored = LineValue(conf, "Password");
    EXPECT_EQ(stored.size(), 2044u);
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(stored.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_NE(stored,
              Base64Encode(dyndesk::text::Utf8ToCp1252(password)));  // not the plain form
    EXPECT_EQ(conf.find("p\xE9\x80!"), std::string::npos);

    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read.Password, password);
    EXPECT_EQ(read.ServerName, "s");
}

TEST_F(SettingsTest, APasswordTooLongForTheRoomDoesNotReadBack) {
    const std::string password(1600, 'x');
    WriteServerConf(where_, "OVH", {"", "", password, "", "", "", ""});
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_NE(read.Password, password);
}

TEST_F(SettingsTest, AnEmptyPasswordIsStoredEmpty) {
    WriteServerConf(where_, "OVH", {"s", "", "", "", "", "", ""});
    EXPECT_NE(Conf().find("\r\nPassword=\r\n"), std::string::npos);
    ProviderSettings read{"", "", "old", "", "", "", ""};
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read.Password, "");
    EXPECT_EQ(EncodePassword("", ""), "");  // needs no key
    EXPECT_EQ(DecodePassword(where_.keyFile, ""), "");
}

TEST_F(SettingsTest, EachSealGivesAnotherStoredValue) {
    const std::string a = EncodePassword(where_.keyFile, "same");
    const std::string b = EncodePassword(where_.keyFile, "same");
    EXPECT_NE(a, b);
    EXPECT_EQ(DecodePassword(where_.keyFile, a), "same");
    EXPECT_EQ(DecodePassword(where_.keyFile, b), "same");
}

TEST_F(SettingsTest, AValueThatDoesNotUnsealIsThePlainForm) {
    const std::string secondUserKey = (dir_ / "second" / ".dyndesk" / "seal.key").string();
    fs::create_directory(dir_ / "second");
    const std::string sealedForSecond = EncodePassword(secondUserKey, "theirs");
    const std::string sealedForUs = EncodePassword(where_.keyFile, "ours");

    struct Case {
        const char* what;
        std::string stored;
        std::string expected;
    };
    const Case cases[] = {
        {"sealed for us", sealedForUs, "ours"},
        {"sealed for us, with blanks and line breaks",
         sealedForUs.substr(0, 10) + " \r\n\t" + sealedForUs.substr(10), "ours"},
        {"sealed for another user", sealedForSecond,
         dyndesk::text::Cp1252ToUtf8(Base64DecodeLenient(sealedForSecond))},
        {"plain", "c2VjcmV0", "secret"},
        {"plain in Windows-1252", "6fw=", "\xC3\xA9\xC3\xBC"},
        {"plain with a byte Windows-1252 leaves unassigned", "gQ==", "\xC2\x81"},
        {"damaged seal", sealedForUs.substr(0, sealedForUs.size() - 4),
         dyndesk::text::Cp1252ToUtf8(
             Base64DecodeLenient(sealedForUs.substr(0, sealedForUs.size() - 4)))},
        {"nothing of the alphabet", "!!", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodePassword(where_.keyFile, c.stored), c.expected) << c.what;
    }
    EXPECT_NE(DecodePassword(where_.keyFile, sealedForSecond), "theirs");
    EXPECT_EQ(DecodePassword(secondUserKey, sealedForSecond), "theirs");
}

TEST_F(SettingsTest, ReadingAPasswordNeverCreatesTheKey) {
    PutConf("[OVH]\r\nPassword=AW5vdCBzZWFsZWQgYnkgdXMgYXQgYWxsIGJ1dCBsb25nIGVub3VnaA==\r\n");
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read.Password, "\x01not sealed by us at all but long enough");
    EXPECT_FALSE(fs::exists(fs::path(where_.keyFile).parent_path()));
}

TEST_F(SettingsTest, APasswordWithCharactersWindows1252LacksReadsBackWithQuestionMarks) {
    WriteServerConf(where_, "OVH", {"", "", "\xE5\xAF\x86\xE7\xA0\x81-\xC3\xA9", "", "", "", ""});
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read.Password, "?\?-\xC3\xA9");
}

TEST_F(SettingsTest, ASealThatCannotGetItsKeyFailsBeforeTheFirstWrite) {
    std::ofstream(dir_ / "not-a-folder") << "";
    struct Case {
        std::string keyFile;
        std::string message;
    };
    const std::string keyInFile = (dir_ / "not-a-folder" / ".dyndesk" / "seal.key").string();
    // A key file that is a symbolic link to a key others can read.
    const std::string linkedKey = (dir_ / "linked" / ".dyndesk" / "seal.key").string();
    const std::string readableKey = (dir_ / "readable.key").string();
    std::ofstream(readableKey) << std::string(32, 'k');
    fs::create_directories(fs::path(linkedKey).parent_path());
    fs::create_symlink(readableKey, linkedKey);
    const Case cases[] = {
        {linkedKey, "Impossible de prot\xC3\xA9ger le mot de passe : la cl\xC3\xA9 " + linkedKey +
                        " ou son dossier est un lien symbolique"},
        {"",
         "Impossible de prot\xC3\xA9ger le mot de passe : aucun dossier personnel pour "
         "l'utilisateur"},
        {keyInFile, "Impossible de prot\xC3\xA9ger le mot de passe : la cl\xC3\xA9 " + keyInFile +
                        " ne peut \xC3\xAAtre ni lue ni cr\xC3\xA9\xC3\xA9"
                        "e"},
    };
    for (const Case& c : cases) {
        CreateDefaultConf(where_);
        const std::string before = Conf();
        dyndesk::settings::SettingsLocation where = where_;
        where.keyFile = c.keyFile;
        try {
            WriteServerConf(where, "OVH", {"s", "u", "pw", "d", "", "", ""});
            ADD_FAILURE() << "sealed without a key";
        } catch (const SettingsWriteError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(Conf(), before);
        // An empty password needs no seal and is written.
        WriteServerConf(where, "OVH", {"s", "", "", "", "", "", ""});
        EXPECT_NE(Conf(), before);
        fs::remove(where_.confFile);
    }
}

}  // namespace
