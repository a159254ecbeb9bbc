// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The window's handlers against a temporary settings folder and loopback services: the provider
// switch, the manual update, the error report and the watch ticks.
#include "app/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <optional>

#include "app/last_ip.h"
#include "app/log_view.h"
#include "app/provider_selector.h"
#include "tests/app/window_support.h"
#include "tests/support/test_pki.h"

namespace dyndesk::apptest {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Base64 of the raw bytes. It serves both for the plain stored password form and for Basic
// credentials.
std::string B64(const std::string& s) {
    return QByteArray::fromStdString(s).toBase64().toStdString();
}

struct Section {
    std::string name, server, user, password, d1, d2, d3, d4;
};

// A settings file as a person would write it, the password in its plain stored form.
std::string SettingsText(const std::vector<Section>& sections) {
    std::string text;
    for (const Section& s : sections) {
        // Each section has all seven keys, each line ending in CR LF. An empty password stays
        // empty instead of being encoded.
        text += "[" + s.name + "]\r\nServerName=" + s.server + "\r\nUserName=" + s.user +
                "\r\nPassword=" + (s.password.empty() ? "" : B64(s.password)) +
                "\r\nDomain1=" + s.d1 + "\r\nDomain2=" + s.d2 + "\r\nDomain3=" + s.d3 +
                "\r\nDomain4=" + s.d4 + "\r\n";
    }
    return text;
}

// The file's lines, empty ones apart.
std::vector<std::string> Lines(const std::string& text) {
    // Splits on CR LF only, so a lone "\n" stays inside a line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        // Empty pieces, such as those between two CR LFs, are not kept.
        if (end > start) lines.push_back(text.substr(start, end - start));
        // When the last piece has no CR LF, end is text.size(), so start passes the size and the
        // loop ends.
        start = end + 2;
    }
    return lines;
}

// What a provider switch writes when no file exists: both sections, every key empty.
const std::vector<std::string> kDefaultLines = {
    "[OVH]",    "ServerName=", "UserName=", "Password=",   "Domain1=",  "Domain2=",
    "Domain3=", "Domain4=",    "[EURODNS]", "ServerName=", "UserName=", "Password=",
    "Domain1=", "Domain2=",    "Domain3=",  "Domain4="};

// The fields in the file's key order: server, user, password, then domains 1 to 4.
std::vector<QString> Fields(const TForm1& f) {
    return {f.Edit5->text(), f.Edit1->text(), f.Edit2->text(), f.Edit4->text(),
            f.Edit6->text(), f.Edit7->text(), f.Edit8->text()};
}

void FillFields(TForm1& f, const std::vector<QString>& v) {
    QLineEdit* edits[] = {f.Edit5, f.Edit1, f.Edit2, f.Edit4, f.Edit6, f.Edit7, f.Edit8};
    // v must hold at least seven values, one per field.
    for (std::size_t i = 0; i < 7; ++i) edits[i]->setText(v[i]);
}

const std::vector<QString> kOvhFields = {"ovh.test:8245", "ovhuser", "pa ss", "a.example", "",
                                         "c.example",     ""};
const std::vector<QString> kEuroFields = {"euro.test", "eurouser", "épass",    "",
                                          "e.example", "",         "f.example"};
const std::vector<QString> kEmptyFields(7);

const std::vector<Section> kBoth = {
    {"OVH", "ovh.test:8245", "ovhuser", "pa ss", "a.example", "", "c.example", ""},
    {"EURODNS", "euro.test", "eurouser", "\xe9pass", "", "e.example", "", "f.example"}};

// The settings file in its code page: "é" is one byte.
std::string BothText() {
    // The byte-exact file; tests compare with it to show that nothing was written.
    std::string text = SettingsText(kBoth);
    return text;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { app::LastIp().clear(); }
    void TearDown() override { app::LastIp().clear(); }

    // A directory in the settings file's place: every write of the file is refused.
    void BlockSettingsFile() { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.conf()))); }
    std::string BoxText() const { return "Impossible d'écrire dans " + folder.conf() + "."; }

    void ExpectRefusalBox(const BoxSeen& box) {
        // The title comes from the executable's name.
        EXPECT_EQ(box.title, "app_main_window_test");
        EXPECT_EQ(box.text.toStdString(), BoxText());
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        // A single button, which must be OK.
        EXPECT_EQ(box.buttons, 1);
        EXPECT_TRUE(box.okButton);
    }

    SettingsFolder folder;
};

// ---- The provider switch ----------------------------------------------------------------

class ProviderSwitch : public WindowTest {
  protected:
    TForm1 form{TestSeams(folder, 1)};
    void Pick(int position) {
        form.ComboBox1->setCurrentIndex(position);
        // setCurrentIndex does not emit activated, which only user interaction emits, so Pick
        // emits it by hand to run the handler as a user's pick would.
        emit form.ComboBox1->activated(position);
    }
};

TEST_F(ProviderSwitch, WithoutSettingsFileCreatesBothSectionsAndLoadsNothing) {
    FillFields(form, kOvhFields);
    // With no file, the switch creates both sections empty and loads nothing, so the filled fields
    // stay.
    form.ComboBox1Change(form.ComboBox1);
    EXPECT_EQ(Lines(ReadFile(folder.conf())), kDefaultLines);
    EXPECT_EQ(Fields(form), kOvhFields);
    EXPECT_EQ(form.ComboBox1->currentText(), "OVH");
}

TEST_F(ProviderSwitch, LoadsThePickedProviderAndDropsUnsavedEdits) {
    WriteFile(folder.conf(), BothText());
    form.ComboBox1Change(form.ComboBox1);
    EXPECT_EQ(Fields(form), kOvhFields);
    // "pa ss" has five characters, masked one for one.
    EXPECT_EQ(form.Edit2->displayText(), "*****");

    form.show();
    form.ComboBox1->setFocus();
    // Down on the focused selector moves to EURODNS as a user pick and loads its fields.
    QTest::keyClick(form.ComboBox1, Qt::Key_Down);
    EXPECT_EQ(Fields(form), kEuroFields);

    form.Edit1->setText("edited");
    QTest::keyClick(form.ComboBox1, Qt::Key_Up);
    EXPECT_EQ(Fields(form), kOvhFields);
    // The unsaved "edited" was dropped, and the switches only read the file: it is byte for byte
    // as written.
    EXPECT_EQ(ReadFile(folder.conf()), BothText());
}

TEST_F(ProviderSwitch, TypedTextThatNoEntryBeginsWithLoadsNothing) {
    WriteFile(folder.conf(), BothText());
    form.show();
    form.ComboBox1->setFocus();
    form.ComboBox1->lineEdit()->selectAll();
    // With the text selected, "e" is completed inline to EURODNS, which is then loaded.
    QTest::keyClicks(form.ComboBox1->lineEdit(), "e");  // completes to EURODNS: loads it
    EXPECT_EQ(Fields(form), kEuroFields);
    form.ComboBox1->lineEdit()->selectAll();
    QTest::keyClicks(form.ComboBox1->lineEdit(), "zz");
    // "zz" matches no entry, so nothing is selected, the fields stay and the file is not touched.
    EXPECT_EQ(form.ComboBox1->currentIndex(), -1);
    EXPECT_EQ(Fields(form), kEuroFields);
    EXPECT_EQ(ReadFile(folder.conf()), BothText());

    // With no file, the switch still creates it.
    std::filesystem::remove(folder.conf());
    // One more keystroke runs the switch again; it writes the default file but loads nothing,
    // since no entry is selected.
    QTest::keyClicks(form.ComboBox1->lineEdit(), "z");
    EXPECT_EQ(Lines(ReadFile(folder.conf())), kDefaultLines);
    EXPECT_EQ(Fields(form), kEuroFields);
}

TEST_F(ProviderSwitch, FileDeletedWhileRunningIsCreatedAgainAndFieldsStay) {
    WriteFile(folder.conf(), BothText());
    form.ComboBox1Change(form.ComboBox1);
    std::filesystem::remove(folder.conf());
    Pick(1);
    // The file is recreated with empty sections, yet the fields keep OVH's values and are not
    // emptied.
    EXPECT_EQ(Lines(ReadFile(folder.conf())), kDefaultLines);
    EXPECT_EQ(Fields(form), kOvhFields);
    EXPECT_EQ(form.ComboBox1->currentIndex(), 1);
}

TEST_F(ProviderSwitch, MissingSectionOrKeysGiveEmptyFields) {
    // Only an OVH section with two keys.
    WriteFile(folder.conf(), "[OVH]\r\nServerName=only.test\r\nDomain4=d4\r\n");
    FillFields(form, kEuroFields);
    Pick(1);
    // The missing EURODNS section empties every field.
    EXPECT_EQ(Fields(form), kEmptyFields);
    Pick(0);
    // Keys that are missing from a present section read as empty.
    EXPECT_EQ(Fields(form), (std::vector<QString>{"only.test", "", "", "", "", "", "d4"}));
}

TEST_F(ProviderSwitch, RefusedCreationIsReportedOnEveryPick) {
    BlockSettingsFile();
    FillFields(form, kOvhFields);
    BoxCloser closer;
    Pick(1);
    Pick(0);
    ASSERT_EQ(closer.seen().size(), 2u);
    ExpectRefusalBox(closer.seen()[0]);
    // One box for each of the two picks.
    ExpectRefusalBox(closer.seen()[1]);
    EXPECT_EQ(Fields(form), kOvhFields);
    // Both refusals leave the fields as they were; the index is the last one picked.
    EXPECT_EQ(form.ComboBox1->currentIndex(), 0);
}

// ---- Start-up ---------------------------------------------------------------------------

class StartUp : public WindowTest {
  protected:
    testsupport::TrustTestCa trust;
    ScriptedService echo{true};
};

TEST_F(StartUp, RefusedCreationIsReportedBeforeTheWindowAndSkipsTheFirstTick) {
    BlockSettingsFile();
    echo.Push(Reply(200, "203.0.113.7"));
    TForm1 form(TestSeams(folder, echo.port()));
    // Given the form, the closer can record whether the main window was visible while the box was
    // up.
    BoxCloser closer({}, &form);
    form.RunFormCreate();
    ASSERT_EQ(closer.seen().size(), 1u);
    ExpectRefusalBox(closer.seen()[0]);
    // The box came before the window was shown.
    EXPECT_FALSE(closer.seen()[0].mainWindowVisible);
    // No lookup was asked for, so the first tick did not run.
    EXPECT_THAT(echo.Requests(), IsEmpty());
    EXPECT_THAT(LogEntries(*form.Memo1), IsEmpty());
    EXPECT_EQ(Fields(form), kEmptyFields);
}

TEST_F(StartUp, TicksGoOnUnderTheErrorBox) {
    BlockSettingsFile();
    echo.Push(Reply(200, "203.0.113.7"));
    // Ticks every 100 ms, so several can fall while the box is open.
    TForm1 form(TestSeams(folder, echo.port(), 100ms));
    std::vector<std::string> logWhileOpen;
    // Each time the closer asks, the log is copied, and the answer is whether it holds an entry
    // yet.
    BoxCloser closer([&] {
        logWhileOpen = LogEntries(*form.Memo1);
        return !logWhileOpen.empty();
    });
    form.RunFormCreate();
    ASSERT_EQ(closer.seen().size(), 1u);
    ASSERT_FALSE(logWhileOpen.empty());
    // A tick ran and logged the change while the error box was still up.
    EXPECT_EQ(logWhileOpen[0], "IP change : 203.0.113.7");
    EXPECT_EQ(app::LastIp(), "203.0.113.7");
}

// ---- The manual update ------------------------------------------------------------------

class ManualUpdate : public WindowTest {
  protected:
    ScriptedService provider{false};
    TForm1 form{TestSeams(folder, 1)};
    // The loopback provider, with its port, as written in the server field.
    std::string host() const { return "127.0.0.1:" + std::to_string(provider.port()); }

    ManualUpdate() { provider.Push(Reply(200, "good")); }
    void Fill(const std::string& d1, const std::string& d3) {
        FillFields(form, {QString::fromStdString(host()), "user", "pass",
                          QString::fromStdString(d1), "", QString::fromStdString(d3), ""});
    }
    void Click() { QTest::mouseClick(form.Button1, Qt::LeftButton); }
};

TEST_F(ManualUpdate, SavesTheFieldsThenSendsWithTheLastAddress) {
    app::LastIp() = "203.0.113.7";
    // The third domain has a space and an ampersand, which must be percent-encoded.
    Fill("a.example", "b x&y");
    Click();
    const std::string basic = B64("user:pass");
    EXPECT_THAT(provider.Requests(),
                ElementsAre(UpdateRequest(host(), "a.example", "203.0.113.7", basic),
                            UpdateRequest(host(), "b%20x%26y", "203.0.113.7", basic)));
    // One entry per provider, holding each domain's reply followed by a break, in domain order.
    EXPECT_THAT(LogEntries(*form.Memo1), ElementsAre("MajServer: OVH= good\ngood\n"));

    // Only the displayed provider's section is in the new file; the password is sealed.
    const std::vector<std::string> lines = Lines(ReadFile(folder.conf()));
    // Only one section of eight lines: the other provider's section is not written.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                ElementsAre("[OVH]", "ServerName=" + host(), "UserName=user"));
    EXPECT_TRUE(lines[3].starts_with("Password="));
    // The stored password is neither empty nor the plain base64 form.
    EXPECT_NE(lines[3], "Password=" + B64("pass"));
    EXPECT_GT(lines[3].size(), std::string("Password=").size());
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 4, lines.end()),
                ElementsAre("Domain1=a.example", "Domain2=", "Domain3=b x&y", "Domain4="));

    // The saved settings load back as they were typed.
    FillFields(form, kEmptyFields);
    // Reloading turns the sealed password back into "pass".
    form.ComboBox1Change(form.ComboBox1);
    EXPECT_EQ(Fields(form), (std::vector<QString>{QString::fromStdString(host()), "user", "pass",
                                                  "a.example", "", "b x&y", ""}));
    // A second press writes and sends again, and logs a second entry.
    Click();
    // Two domains per press, so the second press brings the count to four.
    EXPECT_EQ(provider.Requests().size(), 4u);
    EXPECT_EQ(LogEntries(*form.Memo1).size(), 2u);
}

TEST_F(ManualUpdate, WithoutAnAddressSavesAndLogsTheParameterError) {
    Fill("a.example", "");
    Click();
    // With no address, nothing is sent, yet the fields were still saved.
    EXPECT_THAT(provider.Requests(), IsEmpty());
    EXPECT_THAT(LogEntries(*form.Memo1), ElementsAre("MajServer: OVH= Paramètres error"));
    EXPECT_THAT(Lines(ReadFile(folder.conf())), ::testing::Contains("Domain1=a.example"));
}

TEST_F(ManualUpdate, SendsALookupFailureTextAsTheAddressUnderTheSelectedProvider) {
    app::LastIp() = "GetIp: Error: down";
    Fill("a.example", "");
    // Selected without activated, so no load runs; the typed fields stay and go under EURODNS.
    form.ComboBox1->setCurrentIndex(1);
    Click();
    EXPECT_THAT(provider.Requests(),
                ElementsAre(UpdateRequest(host(), "a.example", "GetIp%3A%20Error%3A%20down",
                                          B64("user:pass"))));
    // One domain, one reply.
    EXPECT_THAT(LogEntries(*form.Memo1), ElementsAre("MajServer: EURODNS= good\n"));
    // The saved file holds the EURODNS section, since that provider is displayed.
    EXPECT_EQ(Lines(ReadFile(folder.conf()))[0], "[EURODNS]");
}

TEST_F(ManualUpdate, NoEntrySelectedDoesNothing) {
    app::LastIp() = "203.0.113.7";
    Fill("a.example", "");
    form.show();
    form.ComboBox1->lineEdit()->selectAll();
    // Nothing matches "zz", so no entry is selected.
    QTest::keyClicks(form.ComboBox1->lineEdit(), "zz");
    ASSERT_EQ(form.ComboBox1->currentIndex(), -1);
    // The switch ran on typing and created the file; take it away again.
    std::filesystem::remove(folder.conf());
    Click();
    // With no entry selected, the press neither saves, sends nor logs.
    EXPECT_FALSE(std::filesystem::exists(folder.conf()));
    EXPECT_THAT(provider.Requests(), IsEmpty());
    EXPECT_THAT(LogEntries(*form.Memo1), IsEmpty());
}

TEST_F(ManualUpdate, AnExactEntryNameTypedOrPastedThenEnterOrTabSavesNothing) {
    struct Case {
        const char* what;
        const char* paste;  // pasted over the whole text, or nothing
        const char* typed;  // typed at the end, then one Backspace
        Qt::Key finish;
    };
    const Case cases[] = {
        {"EURODNS pasted over OVH, Enter", "EURODNS", nullptr, Qt::Key_Return},
        {"EURODNS pasted over OVH, Tab", "EURODNS", nullptr, Qt::Key_Tab},
        {"OVHx, Backspace, Enter", nullptr, "x", Qt::Key_Return},
        {"OVHx, Backspace, Tab", nullptr, "x", Qt::Key_Tab},
    };
    app::LastIp() = "203.0.113.7";
    form.show();
    for (const Case& c : cases) {
        WriteFile(folder.conf(), BothText());
        // Each case starts from the full file with OVH selected and loaded.
        form.ComboBox1->setCurrentIndex(0);
        form.ComboBox1Change(form.ComboBox1);
        Fill("a.example", "");
        const std::vector<QString> shown = Fields(form);
        QLineEdit* edit = form.ComboBox1->lineEdit();
        form.ComboBox1->setFocus();
        if (c.paste) {
            QApplication::clipboard()->setText(c.paste);
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            // Moves the cursor to the end without selecting.
            edit->end(false);
            QTest::keyClicks(edit, c.typed);
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        QTest::keyClick(form.ComboBox1, c.finish);
        // Even an exact entry name, typed or pasted, leaves no entry selected.
        EXPECT_EQ(form.ComboBox1->currentIndex(), -1) << c.what;
        EXPECT_EQ(Fields(form), shown) << c.what;
        Click();
        // The file is unchanged byte for byte, so nothing was saved.
        EXPECT_EQ(ReadFile(folder.conf()), BothText()) << c.what;
        EXPECT_THAT(provider.Requests(), IsEmpty()) << c.what;
        EXPECT_THAT(LogEntries(*form.Memo1), IsEmpty()) << c.what;
    }
}

TEST_F(ManualUpdate, RefusedWriteIsReportedAndNothingIsSent) {
    app::LastIp() = "203.0.113.7";
    BlockSettingsFile();
    Fill("a.example", "");
    const std::vector<QString> before = Fields(form);
    BoxCloser closer;
    Click();
    ASSERT_EQ(closer.seen().size(), 1u);
    // The refused write is reported once, and nothing is sent or logged.
    ExpectRefusalBox(closer.seen()[0]);
    EXPECT_THAT(provider.Requests(), IsEmpty());
    EXPECT_THAT(LogEntries(*form.Memo1), IsEmpty());
    EXPECT_EQ(Fields(form), before);
}

TEST_F(WindowTest, AChallengeReachesTheWindowsHandlerOncePerUpdate) {
    app::LastIp() = "203.0.113.7";
    ScriptedService provider{false};
    // Both domains' requests draw this 401 reply.
    provider.Push(Reply(401, "denied"));
    // How often the update's client reaches the window's challenge handler, and with which
    // credentials.
    std::vector<std::string> credentials;
    app::AppSeams seams = TestSeams(folder, 1);
    // Records each call of the window's challenge handler with the credentials it was given.
    seams.onAuthorization = [&credentials](const std::string& user, const std::string& pass) {
        credentials.push_back(user + ":" + pass);
    };
    TForm1 form{std::move(seams)};
    const std::string host = "127.0.0.1:" + std::to_string(provider.port());
    FillFields(form,
               {QString::fromStdString(host), "user", "pass", "a.example", "b.example", "", ""});
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // Two domains, two 401 replies, one call of the handler; the request drawing the 401 is not
    // sent again, and its body is the domain's reply.
    EXPECT_THAT(credentials, ElementsAre("user:pass"));
    const std::string basic = B64("user:pass");
    EXPECT_THAT(provider.Requests(),
                ElementsAre(UpdateRequest(host, "a.example", "203.0.113.7", basic),
                            UpdateRequest(host, "b.example", "203.0.113.7", basic)));
    // The 401 bodies are logged as the domains' replies.
    EXPECT_THAT(LogEntries(*form.Memo1), ElementsAre("MajServer: OVH= denied\ndenied\n"));
    // The next update is a call of its own: the handler is called again, with its credentials.
    FillFields(form, {QString::fromStdString(host), "other", "secret", "a.example", "", "", ""});
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // The second update calls the handler once more, with the new credentials.
    EXPECT_THAT(credentials, ElementsAre("user:pass", "other:secret"));
}

TEST_F(ManualUpdate, AFortyThousandCharacterValueIsKeptWholeAndSaved) {
    // 40000 characters with a different last one, so a value cut short anywhere fails the compare.
    const QString longValue = QString(39999, QChar('d')) + "e";
    QApplication::clipboard()->setText(longValue);
    form.show();
    QLineEdit* settingFields[] = {form.Edit5, form.Edit1, form.Edit2, form.Edit4,
                                  form.Edit6, form.Edit7, form.Edit8};
    for (QLineEdit* field : settingFields) {
        field->setFocus();
        field->selectAll();
        // QLineEdit's default maximum length is 32767, so the whole value arrives only if the
        // fields accept more.
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->text(), longValue) << field->objectName().toStdString();
    }

    Click();  // no address yet: saved, and nothing is sent
    const std::string conf = ReadFile(folder.conf());
    // The long value is saved whole, between CR LFs, for the last domain and for the server.
    EXPECT_NE(conf.find("\r\nDomain4=" + longValue.toStdString() + "\r\n"), std::string::npos);
    EXPECT_NE(conf.find("[OVH]\r\nServerName=" + longValue.toStdString() + "\r\n"),
              std::string::npos);
    EXPECT_THAT(provider.Requests(), IsEmpty());
}

// ---- Watch ticks ------------------------------------------------------------------------

class WindowTicks : public WindowTest {
  protected:
    testsupport::TrustTestCa trust;
    ScriptedService echo{true};
    ScriptedService ovh{false};
    ScriptedService euro{false};

    WindowTicks() {
        ovh.Push(Reply(200, "good-ovh"));
        euro.Push(Reply(200, "good-euro"));
    }
    std::string ovhHost() const { return "127.0.0.1:" + std::to_string(ovh.port()); }
    std::string euroHost() const { return "127.0.0.1:" + std::to_string(euro.port()); }
    // OVH has two domains, in slots 1 and 3; EURODNS has one, in slot 4.
    void WriteSettings() {
        WriteFile(folder.conf(),
                  SettingsText({{"OVH", ovhHost(), "ou", "op", "a.example", "", "b.example", ""},
                                {"EURODNS", euroHost(), "eu", "ep", "", "", "", "e.example"}}));
    }
    std::vector<std::string> OvhRequests(const std::string& ip) const {
        return {UpdateRequest(ovhHost(), "a.example", ip, B64("ou:op")),
                UpdateRequest(ovhHost(), "b.example", ip, B64("ou:op"))};
    }
    std::vector<std::string> EuroRequests(const std::string& ip) const {
        return {UpdateRequest(euroHost(), "e.example", ip, B64("eu:ep"))};
    }
    // A change logs the new text, then one entry per provider: OVH, then EURODNS.
    static std::vector<std::string> ChangeEntries(const std::string& shown) {
        return {"IP change : " + shown, "MajServer: OVH= good-ovh\ngood-ovh\n",
                "MajServer: EURODNS= good-euro\n"};
    }
};

// One tick of a scripted sequence: what the echo answers, what the log gains, what the
// providers are sent (the encoded address, or nothing).
struct TickCase {
    testsupport::Answer echo;
    std::vector<std::string> newEntries;
    std::optional<std::string> sentIp;
    std::string lastIp;
};

TEST_F(WindowTicks, ASequenceOfLookups) {
    WriteSettings();
    TForm1 form(TestSeams(folder, echo.port()));
    // The text a 404 lookup with "Not Found" yields; it becomes the address.
    const std::string failure = "GetIp: Error Code: 404Error Message: Not Found";
    auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Traced: ticks 2, 6 and 8 repeat the previous text, so only the lookup's own line is logged,
    // if any. The CR LF text is logged with a break and sent as %0D%0A. The empty reply is a
    // change whose empty address gives each provider the parameter error.
    const TickCase cases[] = {
        {Reply(200, "203.0.113.7"), ChangeEntries("203.0.113.7"), "203.0.113.7", "203.0.113.7"},
        {Reply(200, "203.0.113.7"), {}, std::nullopt, "203.0.113.7"},
        {Reply(200, "198.51.100.20"), ChangeEntries("198.51.100.20"), "198.51.100.20",
         "198.51.100.20"},
        // The CR LF form is no new line of its own, but a change, shown and sent with it.
        {Reply(200, "198.51.100.20\r\n"), ChangeEntries("198.51.100.20\n"), "198.51.100.20%0D%0A",
         "198.51.100.20\r\n"},
        // The empty text after an address: logged, a change, and no address to send.
        {Reply(204, ""),
         {"", "IP change : ", "MajServer: OVH= Paramètres error",
          "MajServer: EURODNS= Paramètres error"},
         std::nullopt,
         ""},
        {Reply(200, ""), {""}, std::nullopt, ""},
        // An outage and its recovery.
        {Reply(404, "Not Found"), concat({failure}, ChangeEntries(failure)),
         "GetIp%3A%20Error%20Code%3A%20404Error%20Message%3A%20Not%20Found", failure},
        {Reply(404, "Not Found"), {failure}, std::nullopt, failure},
        {Reply(200, "203.0.113.7"), ChangeEntries("203.0.113.7"), "203.0.113.7", "203.0.113.7"},
    };
    std::size_t entries = 0, ovhSent = 0, euroSent = 0;
    int n = 0;
    for (const TickCase& c : cases) {
        SCOPED_TRACE("tick " + std::to_string(n++));
        echo.Set(c.echo);
        // n was already incremented in the trace above, so 1 marks the first case.
        if (n == 1) {
            form.RunFormCreate();  // the switch loads OVH, then the first tick
        } else {
            form.Timer1Timer(form.Timer1);
        }
        const std::vector<std::string> log = LogEntries(*form.Memo1);
        // Only the entries this tick added are compared.
        EXPECT_THAT(std::vector<std::string>(log.begin() + static_cast<long>(entries), log.end()),
                    ElementsAreArray(c.newEntries));
        entries = log.size();
        const auto ovhNow = ovh.Requests();
        const auto euroNow = euro.Requests();
        std::vector<std::string> ovhNew(ovhNow.begin() + static_cast<long>(ovhSent), ovhNow.end());
        std::vector<std::string> euroNew(euroNow.begin() + static_cast<long>(euroSent),
                                         euroNow.end());
        if (c.sentIp) {
            EXPECT_EQ(ovhNew, OvhRequests(*c.sentIp));
            EXPECT_EQ(euroNew, EuroRequests(*c.sentIp));
        } else {
            EXPECT_THAT(ovhNew, IsEmpty());
            EXPECT_THAT(euroNew, IsEmpty());
        }
        ovhSent = ovhNow.size();
        euroSent = euroNow.size();
        EXPECT_EQ(app::LastIp(), c.lastIp);
        // Exactly one lookup per tick.
        EXPECT_EQ(echo.Requests().size(), static_cast<std::size_t>(n));
    }
    // The ticks leave OVH's loaded fields as they were.
    EXPECT_EQ(Fields(form)[1], "ou");
}

TEST_F(WindowTicks, AddressFieldShowsTheTimeAndTheTextOfTheLastChange) {
    WriteSettings();
    TForm1 form(TestSeams(folder, echo.port()));
    // Empty until a tick has found an address.
    EXPECT_EQ(form.Edit3->text(), "");
    echo.Push(Reply(200, "203.0.113.7"));
    form.Timer1Timer(form.Timer1);
    EXPECT_TRUE(StartsWithTimestamp(form.Edit3->text()));
    // The field reads the time, " : ", then the text.
    EXPECT_TRUE(form.Edit3->text().endsWith(" : 203.0.113.7"));
}

// A lookup text of any length (a hostile service's or a server's) is shown as the log shows a
// line: its beginning and a marker of what was left out, never the whole text.
TEST_F(WindowTicks, ALongLookupTextIsCutInTheAddressFieldAsInTheLog) {
    WriteSettings();
    TForm1 form(TestSeams(folder, echo.port()));
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"one line of 200000 characters", std::string(200000, '7')},
        {"20000 short lines",
         [] {
             std::string lines;
             for (int i = 0; i < 20000; ++i) lines += "1.2.3.4\r\n";
             return lines;
         }()},
    };
    for (const auto& c : cases) {
        echo.Set(Reply(200, c.body));
        form.Timer1Timer(form.Timer1);
        const QString shown = form.Edit3->text();
        // The position just past the first " : ", where the lookup text starts.
        const qsizetype prefix = shown.indexOf(" : ") + 3;
        ASSERT_GT(prefix, 3) << c.what;
        // The field equals the log's default cut of the same text under the same prefix.
        EXPECT_EQ(shown, app::ShownLogLine(shown.left(prefix) + QString::fromStdString(c.body)))
            << c.what;
        EXPECT_TRUE(shown.endsWith(" more characters not shown]")) << c.what;
        // Within the entry limit, with room for markers.
        EXPECT_LE(shown.size(), app::kLogShownEntryLimit + 1000) << c.what;
    }
}

TEST_F(WindowTicks, WithoutSettingsFileEveryProviderGivesTheParameterError) {
    TForm1 form(TestSeams(folder, echo.port()));
    echo.Push(Reply(200, "203.0.113.7"));
    form.RunFormCreate();
    // The switch in RunFormCreate created the default file, so every provider lacks its settings.
    EXPECT_EQ(Lines(ReadFile(folder.conf())), kDefaultLines);
    EXPECT_THAT(LogEntries(*form.Memo1),
                ElementsAre("IP change : 203.0.113.7", "MajServer: OVH= Paramètres error",
                            "MajServer: EURODNS= Paramètres error"));
    EXPECT_THAT(ovh.Requests(), IsEmpty());
    EXPECT_THAT(euro.Requests(), IsEmpty());
}

TEST_F(WindowTicks, ALongTickIsFollowedByOneTickNotByTheMissedOnes) {
    WriteSettings();
    echo.Push(Reply(200, "203.0.113.7"));
    constexpr std::chrono::milliseconds interval = 200ms;
    TForm1 form(TestSeams(folder, echo.port(), interval));
    // The first timed tick's lookup takes as long as several intervals.
    echo.SetDelayOnce(interval * 5);

    // What happens, in the order the event loop delivers it: each tick of Timer1 as it begins,
    // and two markers half an interval after a point of the run. Timers due at the same time
    // are delivered in the order of their due times, however late the loop gets to them, so
    // the order does not depend on the machine's speed.
    std::vector<std::string> order;
    auto markAfterHalfAnInterval = [&](std::string name) {
        QTimer::singleShot(interval / 2, Qt::PreciseTimer, &form,
                           [&order, name] { order.push_back(name); });
    };
    EventSpy timerEvents(*form.Timer1, QEvent::Timer, [&] {
        order.push_back("tick");
        // The tick that follows the long one: the next must wait for a full interval.
        if (order.size() == 2) markAfterHalfAnInterval("half an interval after the owed tick");
    });
    int ended = 0;
    QObject::connect(&form, &TForm1::tickEnded, &form, [&] {
        // The long tick has ended: the tick owed comes before half an interval has gone by.
        if (++ended == 1) markAfterHalfAnInterval("half an interval after the long tick");
    });

    ASSERT_TRUE(WaitFor([&] { return order.size() >= 5; }, 30s));
    // Stopped so that no further ticks join the order before it is checked.
    form.Timer1->stop();
    // The long tick, then at once the one owed tick in place of the four missed, then both
    // markers, then a tick only after a fuller wait.
    EXPECT_THAT(order, ElementsAre("tick", "tick", "half an interval after the long tick",
                                   "half an interval after the owed tick", "tick"));
    // The long tick did its work: the change was logged and sent.
    EXPECT_EQ(LogEntries(*form.Memo1).front(), "IP change : 203.0.113.7");
}

}  // namespace
}  // namespace dyndesk::apptest
