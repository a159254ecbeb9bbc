// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// A saved password goes to the server it was saved with, and to no other: a settings file whose
// ServerName, UserName or section was edited by hand sends no request that carries the secret.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/base64.h"
#include "settings/settings_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"
#include "tests/update/update_test_options.h"
#include "update/dyndns_update.h"

namespace dyndesk::update {
namespace {

using settings::ProviderSettings;
using testsupport::OkAnswer;
using testsupport::ScriptedServer;

// A distinct value, so any request found to hold it must have carried this password.
const std::string kSecret = "S3cret-Pa55";

// Whether a request carries the secret, in the clear or in any Basic credentials.
bool CarriesSecret(const std::string& request) {
    if (request.find(kSecret) != std::string::npos) return true;
    // These are the users the cases write, plus none, so Basic credentials built with the saved,
    // the edited or an empty user are all caught.
    for (const char* user : {"alice", "mallory", ""}) {
        // Basic credentials travel as Base64 of "user:password", which the plain search above
        // cannot find.
        const std::string basic = text::Base64Encode(std::string(user) + ":" + kSecret);
        if (request.find(basic) != std::string::npos) return true;
    }
    return false;
}

class EditedSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(dir_ / "home");
        where_ = {(dir_ / "dyndesk.ini").string(),
                  (dir_ / "home" / ".dyndesk" / "seal.key").string()};
    }
    // The file after replacing `from` by `to` in it, as another hand would.
    void Edit(const std::string& from, const std::string& to) const {
        std::string conf = testsupport::ReadFile(where_.confFile);
        const size_t at = conf.find(from);
        // A failed ASSERT returns only from Edit; the test goes on, and the message names the text
        // that was not found.
        ASSERT_NE(at, std::string::npos) << from;
        conf.replace(at, from.size(), to);
        // Binary mode keeps the "\r\n" line ends that the searches in these edits depend on.
        std::ofstream(where_.confFile, std::ios::binary) << conf;
    }
    std::string Update(const std::string& provider) const {
        ProviderSettings read;
        // The password is read back through the settings code, so each hand edit shapes what
        // MajServer gets.
        settings::ReadServerConf(where_, provider, read);
        return MajServer(provider, read, "203.0.113.7", {}, Http());
    }

    // folder_ is declared before dir_ so that it is built first; dir_ is taken from its path.
    testsupport::TempFolder folder_{"edited-settings"};
    const std::filesystem::path dir_ = folder_.path();
    settings::SettingsLocation where_;
};

TEST_F(EditedSettings, TheSavedServerGetsThePasswordAndAnEditedOneNever) {
    ScriptedServer genuine(testsupport::PlainServerOptions(), {OkAnswer("good"), OkAnswer("good")});
    settings::CreateDefaultConf(where_);
    settings::WriteServerConf(where_, "OVH",
                              {Server(genuine), "alice", kSecret, "home.example", "", "", ""});
    // This update runs before any edit and shows that the saved password does reach the genuine
    // server, so its absence later is meaningful.
    Update("OVH");
    ASSERT_EQ(genuine.Requests().size(), 1u);
    EXPECT_TRUE(CarriesSecret(genuine.Requests()[0]));

    const std::string ovhPassword = [&] {
        const std::string conf = testsupport::ReadFile(where_.confFile);
        // The 9 skips "Password=" itself, and the value runs up to that line's "\r\n".
        const size_t at = conf.find("Password=") + 9;
        return conf.substr(at, conf.find("\r\n", at) - at);
    }();
    struct Case {
        const char* what;
        std::string provider;
        std::string from, to;  // the edit, given the capture server's ServerName
    };
    const Case cases[] = {
        {"ServerName edited", "OVH", "ServerName=" + Server(genuine), "ServerName=@capture"},
        {"ServerName and UserName edited", "OVH",
         "ServerName=" + Server(genuine) + "\r\nUserName=alice",
         "ServerName=@capture\r\nUserName=mallory"},
        {"the value moved to the other section with the same server and user", "EURODNS",
         "[EURODNS]\r\nServerName=\r\nUserName=\r\nPassword=",
         "[EURODNS]\r\nServerName=@capture\r\nUserName=alice\r\nPassword=" + ovhPassword},
    };
    // Each case first writes back the file as saved, so one case's edits do not carry into the
    // next.
    const std::string saved = testsupport::ReadFile(where_.confFile);
    for (const Case& c : cases) {
        std::ofstream(where_.confFile, std::ios::binary) << saved;
        ScriptedServer capture(testsupport::PlainServerOptions(),
                               {OkAnswer("good"), OkAnswer("good")});
        std::string to = c.to;
        // The 8 is the length of "@capture", which is replaced by the capture server's address;
        // that address exists only once the server listens.
        to.replace(to.find("@capture"), 8, Server(capture));
        Edit(c.from, to);
        // The edit gives EURODNS one domain; with all four domains empty, MajServer would send
        // nothing and the case would test nothing.
        if (c.provider == "EURODNS")
            Edit("Domain1=\r\nDomain2=\r\nDomain3=\r\nDomain4=\r\n",
                 "Domain1=home.example\r\nDomain2=\r\nDomain3=\r\nDomain4=\r\n");

        ProviderSettings read;
        settings::ReadServerConf(where_, c.provider, read);
        // After each edit the value read back is not the secret but is still non-empty, so
        // MajServer passes its parameter check and really sends a request.
        EXPECT_NE(read.Password, kSecret) << c.what;
        EXPECT_FALSE(read.Password.empty()) << c.what;  // the plain form: its decoded bytes
        Update(c.provider);
        // Exactly one request must reach the capture server, so the check below looks at a request
        // that was actually sent.
        EXPECT_EQ(capture.Requests().size(), 1u) << c.what;
        for (const std::string& request : capture.Requests()) {
            EXPECT_FALSE(CarriesSecret(request)) << c.what << "\n" << request;
        }
    }
}

}  // namespace
}  // namespace dyndesk::update
