// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The provider selector's typing and picking.
#include "app/provider_selector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWidget>
#include <functional>

namespace {

using dyndesk::app::ProviderSelector;

// The selector with the two providers, as the window holds it.
struct Selector {
    QWidget window;
    ProviderSelector* box = new ProviderSelector(&window);
    QLineEdit* other = new QLineEdit(&window);  // the next control in the tab order
    int changes = 0;

    Selector() {
        box->addItem("OVH");
        box->addItem("EURODNS");
        box->setCurrentIndex(0);
        QObject::connect(box, &ProviderSelector::changed, [this] { ++changes; });
        window.show();
        window.activateWindow();
        static_cast<void>(QTest::qWaitForWindowActive(&window));
        box->setFocus();
    }
    QLineEdit* edit() const { return box->lineEdit(); }
    void Clear() {
        edit()->selectAll();
        QTest::keyClick(edit(), Qt::Key_Backspace);
    }
};

TEST(ProviderSelector, TypingTheBeginningOfAnEntryCompletesAndSelectsIt) {
    Selector s;
    s.Clear();
    EXPECT_EQ(s.box->currentIndex(), -1);
    EXPECT_EQ(s.changes, 1);

    QTest::keyClicks(s.edit(), "e");
    EXPECT_EQ(s.box->currentIndex(), 1);
    EXPECT_EQ(s.edit()->text(), "EURODNS");
    EXPECT_EQ(s.edit()->selectedText(), "URODNS");
    EXPECT_EQ(s.changes, 2);

    // Further keystrokes that still begin the same entry keep the position: no change.
    QTest::keyClicks(s.edit(), "uR");
    EXPECT_EQ(s.box->currentIndex(), 1);
    EXPECT_EQ(s.edit()->text(), "EURODNS");
    EXPECT_EQ(s.edit()->selectedText(), "ODNS");
    EXPECT_EQ(s.changes, 2);

    // Typing over the completion with a text no entry begins with leaves no entry selected.
    QTest::keyClicks(s.edit(), "x");
    EXPECT_EQ(s.edit()->text(), "EURx");
    EXPECT_EQ(s.box->currentIndex(), -1);
    EXPECT_EQ(s.changes, 3);

    QTest::keyClicks(s.edit(), "y");
    EXPECT_EQ(s.edit()->text(), "EURxy");
    EXPECT_EQ(s.box->currentIndex(), -1);
    EXPECT_EQ(s.changes, 4);
}

TEST(ProviderSelector, DeletionAndPasteLeaveNoEntrySelected) {
    Selector s;
    s.edit()->setCursorPosition(3);
    QTest::keyClick(s.edit(), Qt::Key_Backspace);
    EXPECT_EQ(s.edit()->text(), "OV");
    EXPECT_EQ(s.box->currentIndex(), -1);
    EXPECT_EQ(s.changes, 1);

    QTest::keyClicks(s.edit(), "H");
    EXPECT_EQ(s.edit()->text(), "OVH");
    EXPECT_EQ(s.box->currentIndex(), 0);
    EXPECT_EQ(s.changes, 2);

    s.edit()->selectAll();
    s.edit()->setText("");
    QApplication::clipboard()->setText("eurodns");
    s.edit()->selectAll();
    QTest::keyClick(s.edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(s.edit()->text(), "eurodns");
    EXPECT_EQ(s.box->currentIndex(), -1);
    EXPECT_EQ(s.changes, 3);
}

TEST(ProviderSelector, PickingFromTheListReportsAChangeEveryTime) {
    Selector s;
    QTest::keyClick(s.box, Qt::Key_Down);
    EXPECT_EQ(s.box->currentIndex(), 1);
    EXPECT_EQ(s.edit()->text(), "EURODNS");
    EXPECT_EQ(s.changes, 1);
    QTest::keyClick(s.box, Qt::Key_Up);
    EXPECT_EQ(s.box->currentIndex(), 0);
    EXPECT_EQ(s.changes, 2);
    // A pick of the entry already selected runs the switch as well.
    emit s.box->activated(0);
    EXPECT_EQ(s.changes, 3);
    EXPECT_EQ(s.box->count(), 2);
}

// Ending the edit never selects the entry whose name the text happens to be: only a pick, the
// navigation keys, the wheel and the completion of a typed beginning select one.
TEST(ProviderSelector, EndingTheEditOfAnExactEntryNameSelectsNothing) {
    struct Case {
        const char* what;
        std::function<void(Selector&)> edit;  // leaves "EURODNS" or "OVH" in the box, unselected
        std::function<void(Selector&)> finish;
    };
    const auto pasteEurodns = [](Selector& s) {
        QApplication::clipboard()->setText("EURODNS");
        s.edit()->selectAll();
        QTest::keyClick(s.edit(), Qt::Key_V, Qt::ControlModifier);
    };
    const auto deleteBackToOvh = [](Selector& s) {
        s.edit()->end(false);
        QTest::keyClicks(s.edit(), "x");
        QTest::keyClick(s.edit(), Qt::Key_Backspace);
    };
    const auto enter = [](Selector& s) { QTest::keyClick(s.edit(), Qt::Key_Return); };
    const auto keypadEnter = [](Selector& s) {
        QTest::keyClick(s.edit(), Qt::Key_Enter, Qt::KeypadModifier);
    };
    const auto tab = [](Selector& s) {
        QTest::keyClick(s.box, Qt::Key_Tab);
        EXPECT_TRUE(s.other->hasFocus());
    };
    const auto focusElsewhere = [](Selector& s) {
        s.other->setFocus();
        EXPECT_FALSE(s.box->hasFocus());
    };
    const Case cases[] = {
        {"paste, Enter", pasteEurodns, enter},
        {"paste, keypad Enter", pasteEurodns, keypadEnter},
        {"paste, Tab", pasteEurodns, tab},
        {"paste, focus taken away", pasteEurodns, focusElsewhere},
        {"deletion, Enter", deleteBackToOvh, enter},
        {"deletion, Tab", deleteBackToOvh, tab},
    };
    for (const Case& c : cases) {
        Selector s;
        c.edit(s);
        const QString text = s.edit()->text();
        ASSERT_TRUE(text == "EURODNS" || text == "OVH") << c.what;
        ASSERT_EQ(s.box->currentIndex(), -1) << c.what;
        const int changes = s.changes;
        c.finish(s);
        EXPECT_EQ(s.box->currentIndex(), -1) << c.what;
        EXPECT_EQ(s.edit()->text(), text) << c.what;
        EXPECT_EQ(s.changes, changes) << c.what;
        EXPECT_EQ(s.box->count(), 2) << c.what;
    }
}

TEST(ProviderSelector, APastedFortyThousandCharacterTextIsKeptWhole) {
    Selector s;
    const QString longText = "OVH" + QString(39997, QChar('x'));
    QApplication::clipboard()->setText(longText);
    s.edit()->selectAll();
    QTest::keyClick(s.edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(s.edit()->text(), longText);
    EXPECT_EQ(s.box->currentIndex(), -1);
}

TEST(ProviderSelector, EnterAddsNoEntry) {
    Selector s;
    s.Clear();
    QTest::keyClicks(s.edit(), "zz");
    QTest::keyClick(s.edit(), Qt::Key_Return);
    EXPECT_EQ(s.box->count(), 2);
    EXPECT_EQ(s.box->currentIndex(), -1);
}

}  // namespace
