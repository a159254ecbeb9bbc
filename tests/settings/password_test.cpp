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
#include "tests/support/version1_seal.h"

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

// The context of the stored values that these tests seal and unseal by hand.
const dyndesk::settings::PasswordContext kContext{"OVH", "srv.example", "alice"};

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
    // The unit "pé€!" takes 7 UTF-8 bytes, so 1400 bytes hold exactly 200 units and the cut splits
    // no character; in Windows-1252 each unit is 4 bytes, 800 in all, so 704 "z" bring the total
    // to 1504.
    password.resize(1400);
    password += std::string(1504 - dyndesk::text::Utf8ToCp1252(password).size(), 'z');
    ASSERT_EQ(dyndesk::text::Utf8ToCp1252(password).size(), 1504u);

    CreateDefaultConf(where_);
    WriteServerConf(where_, "OVH", {"s", "u", password, "", "", "", ""});
    const std::string conf = Conf();
    const std::string stored = LineValue(conf, "Password");
    // 2044 Base64 characters carry 1533 bytes, 29 more than the 1504-byte password, and stay
    // within the 2047 characters a read keeps.
    EXPECT_EQ(stored.size(), 2044u);
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(stored.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // The stored value is not the Base64 of the plain text, and the Windows-1252 form of the
    // repeated unit appears nowhere in the file.
    EXPECT_NE(stored,
              Base64Encode(dyndesk::text::Utf8ToCp1252(password)));  // not the plain form
    EXPECT_EQ(conf.find("p\xE9\x80!"), std::string::npos);

    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read.Password, password);
    EXPECT_EQ(read.ServerName, "s");
}

TEST_F(SettingsTest, APasswordTooLongForTheRoomDoesNotReadBack) {
    // The write is not refused; the test only requires that what reads back differs from what was
    // written.
    const std::string password(1600, 'x');
    WriteServerConf(where_, "OVH", {"", "", password, "", "", "", ""});
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_NE(read.Password, password);
}

TEST_F(SettingsTest, AnEmptyPasswordIsStoredEmpty) {
    WriteServerConf(where_, "OVH", {"s", "", "", "", "", "", ""});
    EXPECT_NE(Conf().find("\r\nPassword=\r\n"), std::string::npos);
    // A read puts the empty value over an earlier one, and neither encoding nor decoding an empty
    // text needs a key: the key path given below is empty too.
    ProviderSettings read{"", "", "old", "", "", "", ""};
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read.Password, "");
    EXPECT_EQ(EncodePassword("", "", kContext), "");  // needs no key
    EXPECT_EQ(DecodePassword(where_.keyFile, "", kContext), "");
}

// Two seals of the same text under the same key and context differ, yet both unseal, so a seal is
// not a function of key, text and context alone.
TEST_F(SettingsTest, EachSealGivesAnotherStoredValue) {
    const std::string a = EncodePassword(where_.keyFile, "same", kContext);
    const std::string b = EncodePassword(where_.keyFile, "same", kContext);
    EXPECT_NE(a, b);
    EXPECT_EQ(DecodePassword(where_.keyFile, a, kContext), "same");
    EXPECT_EQ(DecodePassword(where_.keyFile, b, kContext), "same");
}

TEST_F(SettingsTest, AValueThatDoesNotUnsealIsThePlainForm) {
    const std::string secondUserKey = (dir_ / "second" / ".dyndesk" / "seal.key").string();
    fs::create_directory(dir_ / "second");
    const std::string sealedForSecond = EncodePassword(secondUserKey, "theirs", kContext);
    const std::string sealedForUs = EncodePassword(where_.keyFile, "ours", kContext);

    struct Case {
        const char* what;
        std::string stored;
        std::string expected;
    };
    // A value that does not unseal with our key falls back to its plain reading: lenient Base64
    // decoding, which skips blanks and line breaks, then Windows-1252 to UTF-8. A seal for another
    // key, a seal with its last 4 characters cut and a text without a single Base64 character,
    // which gives "", all take that path.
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
        EXPECT_EQ(DecodePassword(where_.keyFile, c.stored, kContext), c.expected) << c.what;
    }
    // The other user's seal opens only with the other user's key.
    EXPECT_NE(DecodePassword(where_.keyFile, sealedForSecond, kContext), "theirs");
    EXPECT_EQ(DecodePassword(secondUserKey, sealedForSecond, kContext), "theirs");
}

// A value that fails to unseal must not make the key or its ".dyndesk" folder appear; the read
// still gives its plain form, with the leading 0x01 byte kept as is.
TEST_F(SettingsTest, ReadingAPasswordNeverCreatesTheKey) {
    PutConf("[OVH]\r\nPassword=AW4kxOVfOZFbELSwWrehhXQhGAJvBTjdQDE1aFAsd35rTTVjp9MhqS==\r\n");
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read.Password, "\x01not sealed by us at all but long enough");
    EXPECT_FALSE(fs::exists(fs::path(where_.keyFile).parent_path()));
}

TEST_F(SettingsTest, APasswordWithCharactersWindows1252LacksReadsBackWithQuestionMarks) {
    WriteServerConf(where_, "OVH", {"", "", "\xE5\xAF\x86\xE7\xA0\x81-\xC3\xA9", "", "", "", ""});
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    // Each of the two three-byte characters becomes one "?"; the second is written "\?" so that
    // the sequence does not form a trigraph.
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
    // A key path that is a symbolic link, an empty key path and a key under a regular file each
    // give their own message.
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
        // The refusal comes before any write, so the file is unchanged.
        EXPECT_EQ(Conf(), before);
        // An empty password needs no seal and is written.
        WriteServerConf(where, "OVH", {"s", "", "", "", "", "", ""});
        EXPECT_NE(Conf(), before);
        // Removed so that the next case's CreateDefaultConf starts again from no file.
        fs::remove(where_.confFile);
    }
}

TEST_F(SettingsTest, APasswordReadsBackOnlyWithTheSectionServerAndUserItWasSavedWith) {
    // Typed with blanks and quotes around them: sealed for the texts that a read gives back.
    WriteServerConf(where_, "OVH", {" srv.example ", "\"alice\"", "S3cret", "", "", "", ""});
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    ASSERT_EQ(read.Password, "S3cret");
    const std::string saved = Conf();
    const std::string stored = LineValue(saved, "Password");
    struct Case {
        const char* what;
        std::string provider;
        std::string conf;
    };
    // Each edit of the server, the user, the server's presence or the section makes the seal fail,
    // so the read falls back to the plain reading.
    const Case cases[] = {
        {"ServerName edited", "OVH",
         "[OVH]\r\nServerName=evil.example\r\nUserName=\"alice\"\r\nPassword=" + stored + "\r\n"},
        {"UserName edited", "OVH",
         "[OVH]\r\nServerName= srv.example \r\nUserName=bob\r\nPassword=" + stored + "\r\n"},
        {"ServerName gone", "OVH", "[OVH]\r\nUserName=alice\r\nPassword=" + stored + "\r\n"},
        {"moved to the other section", "EURODNS",
         "[EURODNS]\r\nServerName=srv.example\r\nUserName=alice\r\nPassword=" + stored + "\r\n"},
    };
    for (const Case& c : cases) {
        PutConf(c.conf);
        ReadServerConf(where_, c.provider, read);
        EXPECT_NE(read.Password, "S3cret") << c.what;
        // The value that does not unseal is the plain form: its decoded bytes.
        EXPECT_EQ(read.Password, dyndesk::text::Cp1252ToUtf8(Base64DecodeLenient(stored)))
            << c.what;
    }
    // Changed only in ways that a read does not see (case of the section, blanks, quotes).
    PutConf("[ovh]\r\nServerName=\"srv.example\"\r\nUserName =  alice\r\nPassword=" + stored +
            "\r\n");
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read.Password, "S3cret");
}

TEST_F(SettingsTest, APasswordSealedBeforeContextsStillReadsAndIsSealedAnewOnSave) {
    // SealAsVersion1 needs an existing key, which this first seal makes. A value in that older
    // form still reads back, and writing it again seals it anew: the decoded value then starts
    // with 0x02 and no longer opens once the server text is edited.
    EncodePassword(where_.keyFile, "x", kContext);  // makes the key
    const std::string old =
        Base64Encode(dyndesk::testsupport::SealAsVersion1(where_.keyFile, "old-S3cret"));
    ASSERT_GT(old.size(), 40u);
    PutConf("[OVH]\r\nServerName=srv.example\r\nUserName=alice\r\nPassword=" + old + "\r\n");
    ProviderSettings read;
    ReadServerConf(where_, "OVH", read);
    EXPECT_EQ(read.Password, "old-S3cret");

    WriteServerConf(where_, "OVH", read);
    const std::string resealed = LineValue(Conf(), "Password");
    EXPECT_NE(resealed, old);
    EXPECT_EQ(Base64DecodeLenient(resealed).front(), '\x02');
    ProviderSettings again;
    ReadServerConf(where_, "OVH", again);
    EXPECT_EQ(again, read);
    // Now bound to its server: an edited one no longer gets it.
    PutConf("[OVH]\r\nServerName=evil.example\r\nUserName=alice\r\nPassword=" + resealed + "\r\n");
    ReadServerConf(where_, "OVH", again);
    EXPECT_NE(again.Password, "old-S3cret");
}

// A settings file and a key kept as this release wrote them (tests/settings/data): the saved
// password must read back after any change of the code, or every user loses it at the upgrade.
// A change of the sealed layout, the associated data's length prefixes or their byte order
// fails here.
TEST_F(SettingsTest, APasswordSavedByThisReleaseReadsBackFromItsFiles) {
    // The folder of the kept files, from DYNDESK_SETTINGS_DATA.
    const fs::path data = DYNDESK_SETTINGS_DATA;
    fs::copy_file(data / "dyndesk.ini", where_.confFile);
    fs::create_directory(fs::path(where_.keyFile).parent_path());
    fs::copy_file(data / "seal.key", where_.keyFile);
    // The copies are set to owner-only modes, the key to read and write and its folder to all
    // three, whatever modes the copying gave them.
    fs::permissions(where_.keyFile, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(fs::path(where_.keyFile).parent_path(), fs::perms::owner_all);
    const std::string conf = Conf();
    // Searched from the second section's header, so LineValue finds that section's Password and
    // not the first's.
    const std::string stored = LineValue(conf.substr(conf.find("[EURODNS]")), "Password");
    ASSERT_EQ(Base64DecodeLenient(stored).substr(0, 1), "\x02");  // sealed with its context

    ProviderSettings read;
    ReadServerConf(where_, "EURODNS", read);
    const ProviderSettings saved{"update.eurodns.com",
                                 "jdupont",
                                 "Mot-de-pass\xC3\xA9 \xE2\x82\xAC"
                                 "42",  // "Mot-de-passé €42"
                                 "maison.example.fr",
                                 "",
                                 "nas.example.fr",
                                 ""};
    EXPECT_EQ(read, saved);
    // Decoding with the context spelled out must give the same password as the read, which builds
    // that context from the section.
    EXPECT_EQ(DecodePassword(where_.keyFile, stored, {"EURODNS", "update.eurodns.com", "jdupont"}),
              saved.Password);
}

}  // namespace
