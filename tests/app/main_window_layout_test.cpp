// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The window's controls, their places, contents and tab order.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "app/main_window.h"
#include "app/provider_selector.h"
#include "tests/app/window_support.h"

namespace dyndesk::apptest {
namespace {

// One control as the window must hold it: its name, class, position, size and shown text.
struct ControlRow {
    const char* name;
    const char* kind;              // the Qt class
    int left, top, width, height;  // width and height 0: a label, sized to its text
    const char* text;
};

// Rows run down the window. Labels sit at x 24; fields sit at 144 and are 396 wide, so they end at
// 540, as does the log, which starts at 24 and is 516 wide.
const ControlRow kControls[] = {
    {"Label6", "QLabel", 24, 8, 0, 0, "Providers"},
    {"ComboBox1", "dyndesk::app::ProviderSelector", 144, 8, 396, 21, "OVH"},
    {"Label5", "QLabel", 24, 38, 0, 0, "ServerName"},
    {"Edit5", "QLineEdit", 144, 35, 396, 21, ""},
    {"Label1", "QLabel", 24, 68, 0, 0, "UserName"},
    {"Edit1", "QLineEdit", 144, 65, 396, 21, ""},
    {"Label2", "QLabel", 24, 98, 0, 0, "Password"},
    {"Edit2", "QLineEdit", 144, 95, 396, 21, ""},
    {"Label4", "QLabel", 24, 128, 0, 0, "Domain 1 To Update"},
    {"Edit4", "QLineEdit", 144, 125, 396, 21, ""},
    {"Label7", "QLabel", 24, 158, 0, 0, "Domain 2 To Update"},
    {"Edit6", "QLineEdit", 144, 155, 396, 21, ""},
    {"Label8", "QLabel", 24, 188, 0, 0, "Domain 3 To Update"},
    {"Edit7", "QLineEdit", 144, 185, 396, 21, ""},
    {"Label9", "QLabel", 24, 218, 0, 0, "Domain 4 To Update"},
    {"Edit8", "QLineEdit", 144, 215, 396, 21, ""},
    {"Button1", "QPushButton", 144, 272, 396, 25, "Update Domain"},
    {"Label3", "QLabel", 24, 306, 0, 0, "IP Address"},
    {"Edit3", "QLineEdit", 144, 303, 396, 21, ""},
    {"Memo1", "QPlainTextEdit", 24, 339, 516, 187, ""},
};

// Reads the text each kind of control shows, taking the current entry for a combo box. Any other
// kind gives "?", which fails the row's text check.
QString TextOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    return "?";
}

class WindowLayout : public ::testing::Test {
  protected:
    SettingsFolder folder;
    TForm1 form{TestSeams(folder, 1)};
};

TEST_F(WindowLayout, EveryControlByNameKindPlaceAndContent) {
    EXPECT_EQ(form.objectName(), "Form1");
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_EQ(form.size(), QSize(614, 534));
    EXPECT_FALSE(form.windowIcon().isNull());
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        // findChild searches all descendants, so the next check pins each control as a direct
        // child of the window.
        auto* w = form.findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), &form);
        // className gives the most derived class with its namespace, so a plain QComboBox in
        // ComboBox1's place fails.
        EXPECT_STREQ(w->metaObject()->className(), row.kind);
        EXPECT_EQ(w->pos(), QPoint(row.left, row.top));
        if (row.width > 0) {
            EXPECT_EQ(w->size(), QSize(row.width, row.height));
        } else {
            // A label takes the size of its text in the window's font, and no focus.
            EXPECT_EQ(w->size(), w->sizeHint());
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
        }
        EXPECT_EQ(TextOf(w), QString::fromUtf8(row.text));
        // Every listed control holds an 11-pixel font, not only the window.
        EXPECT_EQ(w->font().pixelSize(), 11);
    }
}

TEST_F(WindowLayout, MembersAreTheNamedControls) {
    const std::pair<QObject*, const char*> members[] = {
        {form.Label1, "Label1"},       {form.Edit1, "Edit1"},   {form.Label2, "Label2"},
        {form.Edit2, "Edit2"},         {form.Label3, "Label3"}, {form.Edit3, "Edit3"},
        {form.Label4, "Label4"},       {form.Edit4, "Edit4"},   {form.Button1, "Button1"},
        {form.Label5, "Label5"},       {form.Edit5, "Edit5"},   {form.Label6, "Label6"},
        {form.ComboBox1, "ComboBox1"}, {form.Timer1, "Timer1"}, {form.Memo1, "Memo1"},
        {form.Label7, "Label7"},       {form.Label8, "Label8"}, {form.Label9, "Label9"},
        {form.Edit6, "Edit6"},         {form.Edit7, "Edit7"},   {form.Edit8, "Edit8"},
    };
    // Each member points at the control that bears the same name.
    for (const auto& [object, name] : members) EXPECT_EQ(object->objectName(), name);
}

TEST_F(WindowLayout, TabOrderFollowsTheTableNotTheRows) {
    form.show();
    // Tab follows this order, not the rows on screen, and goes from Edit8 back to Edit1.
    const char* expected[] = {"Edit1",     "Edit2", "Edit3", "Edit4", "Button1", "Edit5",
                              "ComboBox1", "Memo1", "Edit6", "Edit7", "Edit8",   "Edit1"};
    QWidget* w = form.Edit1;
    std::vector<QString> order{w->objectName()};
    for (std::size_t i = 1; i < std::size(expected); ++i) {
        // Walks the focus chain and skips what Tab would not stop at: widgets without tab focus,
        // hidden ones, ones with a focus proxy, the window itself and widgets nested inside a
        // control.
        do {
            w = w->nextInFocusChain();
        } while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(&form) ||
                 w->focusProxy() != nullptr || w == &form || (w->parentWidget() != &form));
        order.push_back(w->objectName());
    }
    EXPECT_EQ(order, std::vector<QString>(std::begin(expected), std::end(expected)));
}

TEST_F(WindowLayout, FieldsSelectorLogAndTimer) {
    // The password field shows one "*" per character.
    EXPECT_EQ(form.Edit2->echoMode(), QLineEdit::Password);
    form.Edit2->setText("s3cr");
    EXPECT_EQ(form.Edit2->displayText(), "****");
    // The style's password character is the one that displayText used above.
    EXPECT_EQ(
        form.Edit2->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, form.Edit2),
        '*');
    // The address field is read-only, yet takes the focus and lets its text be selected.
    EXPECT_TRUE(form.Edit3->isReadOnly());
    // Tab still stops on the field, so the address can be selected and copied.
    EXPECT_TRUE(form.Edit3->focusPolicy() & Qt::TabFocus);

    EXPECT_TRUE(form.ComboBox1->isEditable());
    ASSERT_EQ(form.ComboBox1->count(), 2);
    EXPECT_EQ(form.ComboBox1->itemText(0), "OVH");
    EXPECT_EQ(form.ComboBox1->itemText(1), "EURODNS");
    // OVH is selected from construction on.
    EXPECT_EQ(form.ComboBox1->currentIndex(), 0);

    EXPECT_FALSE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Tab inside the log moves the focus on instead of inserting a tab character.
    EXPECT_TRUE(form.Memo1->tabChangesFocus());

    EXPECT_FALSE(form.Button1->isDefault());
    // The button is neither default nor auto-default, so Enter in a field does not press it.
    EXPECT_FALSE(form.Button1->autoDefault());

    // The timer runs from the window's creation on, before the creation handler.
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 5000);
    EXPECT_FALSE(form.Timer1->isSingleShot());
}

TEST_F(WindowLayout, TahomaWhereItCanBeHadElseASansSerif) {
    const QFontInfo info(form.Edit1->font());
    // Tahoma is checked only where its font file exists. Elsewhere any family passes, while size
    // and style are still checked.
    if (QFile::exists("/usr/share/wine/fonts/tahoma.ttf")) {
        EXPECT_EQ(info.family(), "Tahoma");
    }
    EXPECT_EQ(info.pixelSize(), 11);
    EXPECT_FALSE(info.bold());
    EXPECT_FALSE(info.italic());
    // The window's background takes the button colour.
    EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
}

}  // namespace
}  // namespace dyndesk::apptest
