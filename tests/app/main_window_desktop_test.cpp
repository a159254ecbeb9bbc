// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// What the desktop sees of the window: the name and role that a screen reader gives each control,
// Enter on the focused button, and the icon, which is the launcher's.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <map>

#include "app/last_ip.h"
#include "app/main_window.h"
#include "app/provider_selector.h"
#include "tests/app/window_support.h"

namespace dyndesk::apptest {
namespace {

struct AccessRow {
    const char* control;
    const char* name;  // what a screen reader says
    QAccessible::Role role;
    bool password;
    bool readOnly;
};

const AccessRow kAccessible[] = {
    {"Edit5", "ServerName", QAccessible::EditableText, false, false},
    {"Edit1", "UserName", QAccessible::EditableText, false, false},
    {"Edit2", "Password", QAccessible::EditableText, true, false},
    {"Edit4", "Domain 1 To Update", QAccessible::EditableText, false, false},
    {"Edit6", "Domain 2 To Update", QAccessible::EditableText, false, false},
    {"Edit7", "Domain 3 To Update", QAccessible::EditableText, false, false},
    {"Edit8", "Domain 4 To Update", QAccessible::EditableText, false, false},
    {"Edit3", "IP Address", QAccessible::EditableText, false, true},
    {"Memo1", "Activity log", QAccessible::EditableText, false, false},
    {"Button1", "Update Domain", QAccessible::Button, false, false},
};

class WindowOnTheDesktop : public ::testing::Test {
  protected:
    void SetUp() override { app::LastIp().clear(); }
    void TearDown() override { app::LastIp().clear(); }

    SettingsFolder folder;
    TForm1 form{TestSeams(folder, 1)};
};

TEST_F(WindowOnTheDesktop, ScreenReaderHearsEachFieldByItsCaption) {
    form.show();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(window, nullptr);
    // The window's children in the accessibility tree, by control name.
    std::map<QString, QAccessibleInterface*> tree;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        if (child != nullptr && child->object() != nullptr)
            tree[child->object()->objectName()] = child;
    }
    for (const AccessRow& row : kAccessible) {
        SCOPED_TRACE(row.control);
        ASSERT_TRUE(tree.count(row.control));
        QAccessibleInterface* control = tree[row.control];
        EXPECT_EQ(control->text(QAccessible::Name).toStdString(), row.name);
        EXPECT_EQ(control->role(), row.role);
        EXPECT_EQ(bool(control->state().passwordEdit), row.password);
        EXPECT_EQ(bool(control->state().readOnly), row.readOnly);
    }
    // The password is not read out: its value is as masked as its display.
    form.Edit2->setText("s3cr");
    EXPECT_EQ(tree["Edit2"]->text(QAccessible::Value).toStdString(), "****");
    // The selector keeps the toolkit's own name and role.
    ASSERT_TRUE(tree.count("ComboBox1"));
    EXPECT_EQ(tree["ComboBox1"]->role(), QAccessible::ComboBox);
    // Names only: no label is bound to a field.
    for (QLabel* label : form.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->buddy(), nullptr);
    }
}

struct KeyRow {
    const char* name;
    const char* control;  // the control with the focus
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool presses;  // runs the button's handler once
};

const KeyRow kKeys[] = {
    {"Return on the button", "Button1", Qt::Key_Return, Qt::NoModifier, true},
    {"keypad Enter on the button", "Button1", Qt::Key_Enter, Qt::KeypadModifier, true},
    {"Space on the button", "Button1", Qt::Key_Space, Qt::NoModifier, true},
    {"Return in the server name field", "Edit5", Qt::Key_Return, Qt::NoModifier, false},
    {"keypad Enter in the password field", "Edit2", Qt::Key_Enter, Qt::KeypadModifier, false},
    {"Return in the address field", "Edit3", Qt::Key_Return, Qt::NoModifier, false},
    {"Return in the last domain field", "Edit8", Qt::Key_Return, Qt::NoModifier, false},
    {"Return in the activity log", "Memo1", Qt::Key_Return, Qt::NoModifier, false},
};

TEST_F(WindowOnTheDesktop, EnterPressesTheFocusedButtonAndNothingElse) {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (const KeyRow& row : kKeys) {
        SCOPED_TRACE(row.name);
        std::remove(folder.conf().c_str());
        form.Memo1->clear();
        form.Edit5->setText("ovh.test");
        form.Edit1->setText("user");
        form.Edit2->setText("secret");
        form.Edit4->setText("home.example");

        auto* control = form.findChild<QWidget*>(row.control);
        ASSERT_NE(control, nullptr);
        control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), control);
        QTest::keyClick(QApplication::focusWidget(), row.key, row.modifiers);

        // A press saves the fields under the displayed provider and logs the update's result,
        // here its refusal to send without an address.
        const bool saved = ReadFile(folder.conf()).find("ServerName=ovh.test") != std::string::npos;
        int updates = 0;
        for (const std::string& entry : LogEntries(*form.Memo1))
            updates += entry == "MajServer: OVH= Param\xC3\xA8tres error" ? 1 : 0;
        EXPECT_EQ(saved, row.presses);
        EXPECT_EQ(updates, row.presses ? 1 : 0);
    }
}

TEST_F(WindowOnTheDesktop, IconIsTheLaunchersAtEverySize) {
    const QIcon icon = form.windowIcon();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QString file =
            QStringLiteral(DYNDESK_ICON_DIR "/hicolor/%1x%1/apps/dyndesk.png").arg(size);
        const QImage installed(file);
        ASSERT_FALSE(installed.isNull()) << file.toStdString();
        ASSERT_EQ(installed.size(), QSize(size, size));
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        // Compared as the screen holds them, premultiplied.
        EXPECT_EQ(icon.pixmap(QSize(size, size))
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  installed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

}  // namespace
}  // namespace dyndesk::apptest
