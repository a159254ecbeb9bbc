// The window's parts that stand on their own: the application title, the error report's full
// stop, the handler boundary, the activity log's appending and the provider selector's typing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <stdexcept>

#include "app/app_title.h"
#include "app/handler_gate.h"
#include "app/log_view.h"
#include "app/provider_selector.h"

namespace {

using dyndesk::app::AppendLogLine;
using dyndesk::app::ApplicationTitle;
using dyndesk::app::HandlerGate;
using dyndesk::app::ProviderSelector;
using dyndesk::app::WithFullStop;
using ::testing::ElementsAre;

// The title is the last path part, cut at its first dot, with every character after the first
// lowered. For example, "MyClient.New.exe" becomes "Myclient". A dot inside a folder name
// ("/a.b/") cuts nothing, and a name that starts with a dot gives the empty title.
TEST(ApplicationTitle, CutsBeforeTheFirstDotAndLowersAllButTheFirst) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/bin/MyClient.New.exe", "Myclient"},
        {"/usr/local/bin/dyndesk", "dyndesk"},
        {"DYNDESK", "Dyndesk"},
        {"/a.b/c/dyndesk_loopback", "dyndesk_loopback"},
        {"/x/.hidden", ""},
        {"/x/Ä", "Ä"},
        {"/x/ÉCOLE.bin", "École"},
    };
    // Each failure is labelled with its input path.
    for (const auto& [path, title] : cases)
        EXPECT_EQ(ApplicationTitle(QString::fromUtf8(path)), QString::fromUtf8(title)) << path;
}

// A full stop is added after a letter (accented or not), a digit or a slash. It is not added after
// a full stop, a blank, a line break, "!", ")", "," or "-", and the empty message stays empty.
TEST(ErrorReportText, AppendsAFullStopUnlessTheLastCodeIsAtMostOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"Impossible d'écrire dans /x/a.ini", "Impossible d'écrire dans /x/a.ini."},
        {"Already ended.", "Already ended."},
        {"", ""},
        {"trailing blank ", "trailing blank "},
        {"Look!", "Look!"},
        {"(closed)", "(closed)"},
        {"comma,", "comma,"},
        {"dash-", "dash-"},
        {"slash/", "slash/."},
        {"digit 0", "digit 0."},
        {"line\r\n", "line\r\n"},
        {"accent é", "accent é."},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(WithFullStop(QString::fromUtf8(message)), QString::fromUtf8(shown)) << message;
}

// A std::exception is reported by its what() text, and any other thrown value is reported as
// "Unknown failure". Later handlers and ticks still run, and the gate is not left busy.
TEST(HandlerGate, ReportsWhatLeavesAHandlerAndGoesOn) {
    std::vector<std::string> reports;
    HandlerGate gate([&](const std::string& m) { reports.push_back(m); });
    int after = 0;
    gate.RunHandler([] { throw std::runtime_error("Impossible d'écrire dans /x"); });
    gate.RunHandler([&] { ++after; });
    gate.RunTick([] { throw 42; });
    gate.RunTick([&] { ++after; });
    EXPECT_THAT(reports, ElementsAre("Impossible d'écrire dans /x", "Unknown failure"));
    EXPECT_EQ(after, 2);
    EXPECT_FALSE(gate.Busy());
}

// The three ticks that fall due during the handler collapse into a single tick, which runs only
// after the handler returns. The nested RunHandler call does not run its body at all, so "nested
// click" never appears.
TEST(HandlerGate, ATickDueDuringAHandlerRunsOnceAfterIt) {
    HandlerGate gate([](const std::string&) {});
    std::vector<std::string> order;
    int ticks = 0;
    auto tick = [&] {
        order.push_back("tick");
        ++ticks;
    };
    gate.RunHandler([&] {
        order.push_back("click begins");
        // Three timer events fall due while the handler runs; none of them runs now.
        gate.RunTick(tick);
        gate.RunTick(tick);
        gate.RunTick(tick);
        gate.RunHandler([&] { order.push_back("nested click"); });
        order.push_back("click ends");
    });
    EXPECT_THAT(order, ElementsAre("click begins", "click ends", "tick"));
    EXPECT_EQ(ticks, 1);
}

// The report for "first" is still open when two ticks fail. Neither failure is shown during that
// report. Once it closes, only the latest one ("third") is reported and "second" is dropped.
TEST(HandlerGate, FailuresDuringAnOpenReportWaitForItAndOnlyTheLatestIsShown) {
    std::vector<std::string> shown;
    // The reporting lambda needs the gate it belongs to, so it reaches it through this pointer,
    // which is set before the first handler runs.
    HandlerGate* self = nullptr;
    HandlerGate gate([&](const std::string& m) {
        shown.push_back(m);
        if (m == "first") {
            // Ticks run while the box is open, as under a modal box's loop; they fail too.
            self->RunTick([] { throw std::runtime_error("second"); });
            self->RunTick([] { throw std::runtime_error("third"); });
        }
    });
    self = &gate;
    gate.RunHandler([] { throw std::runtime_error("first"); });
    EXPECT_THAT(shown, ElementsAre("first", "third"));
}

// The view's text as the user would copy it, line breaks as "\n".
QString Text(const QPlainTextEdit& view) {
    return view.toPlainText();
}

// Each appended line ends with its own line break, and the caret is left at the very end.
TEST(ActivityLog, AppendsEachLineBelowThePreviousOne) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    AppendLogLine(view, "one");
    AppendLogLine(view, "two");
    EXPECT_EQ(Text(view), "one\ntwo\n");
    EXPECT_EQ(view.textCursor().position(), Text(view).size());
}

// When the text does not end with a line break, the appended line is put on a new line but gets no
// trailing break. Later lines then go on the same way, as "\n" followed by the line.
TEST(ActivityLog, StartsBelowTextTypedAfterTheLastLineBreak) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    AppendLogLine(view, "one");
    view.moveCursor(QTextCursor::End);
    view.insertPlainText("typed");
    AppendLogLine(view, "two");
    EXPECT_EQ(Text(view), "one\ntyped\ntwo");
    // The next line follows on a line of its own as well.
    AppendLogLine(view, "three");
    EXPECT_EQ(Text(view), "one\ntyped\ntwo\nthree");
}

// "\r\n", a lone "\r" and "\n" each start a new line. The trailing "\r" of the second line becomes
// a break of its own before the line's usual ending, which leaves an empty line: "nochg 1\n\n".
TEST(ActivityLog, LineBreaksInsideALineStartFurtherLines) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    AppendLogLine(view, "ts : a\r\nb");
    // Replies separated by a lone CR, as an update result holds them, each on a line.
    AppendLogLine(view, "ts : MajServer: OVH= good 1\rnochg 1\r");
    AppendLogLine(view, "ts : x\ny");
    EXPECT_EQ(Text(view), "ts : a\nb\nts : MajServer: OVH= good 1\nnochg 1\n\nts : x\ny\n");
}

// The view is shown at a fixed size so that 200 lines overflow it. The user selects the first four
// characters and scrolls to the top; appending must then drop the selection, move the caret to the
// end and scroll it into view.
TEST(ActivityLog, GivesUpTheUsersSelectionAndShowsTheNewestLine) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    view.resize(516, 187);
    view.show();
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < 200; ++i) AppendLogLine(view, QString("line %1").arg(i));
    QTextCursor selection = view.textCursor();
    selection.setPosition(0);
    selection.setPosition(4, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    view.verticalScrollBar()->setValue(0);
    AppendLogLine(view, "newest");
    EXPECT_FALSE(view.textCursor().hasSelection());
    EXPECT_EQ(view.textCursor().position(), Text(view).size());
    const QRect caret = view.cursorRect();
    EXPECT_TRUE(view.viewport()->rect().contains(caret.center()));
    // The newest line stands just above the caret's empty last line.
    const QTextBlock newest = view.document()->lastBlock().previous();
    EXPECT_EQ(newest.text(), "newest");
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
}

TEST(ActivityLog, KeepsOnlyTheNewestLines) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    view.setMaximumBlockCount(5);  // the real bound, scaled down
    for (int i = 0; i < 12; ++i) AppendLogLine(view, QString("line %1").arg(i));
    EXPECT_EQ(Text(view), "line 8\nline 9\nline 10\nline 11\n");
    EXPECT_FALSE(view.document()->isUndoRedoEnabled());
}

// This pins the bound that SetUpLogView sets.
TEST(ActivityLog, BoundIsAHundredThousandLines) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    EXPECT_EQ(view.maximumBlockCount(), 100000);
}

// The selector with the two providers, as the window holds it.
struct Selector {
    // The window is the selector's parent and is declared first, so it exists before the selector
    // is created and deletes it when it is destroyed.
    QWidget window;
    ProviderSelector* box = new ProviderSelector(&window);
    int changes = 0;

    // The initial selection is made before the connection, so `changes` starts at 0.
    Selector() {
        box->addItem("OVH");
        box->addItem("EURODNS");
        box->setCurrentIndex(0);
        QObject::connect(box, &ProviderSelector::changed, [this] { ++changes; });
        window.show();
        box->setFocus();
    }
    QLineEdit* edit() const { return box->lineEdit(); }
    // Emptying the edit this way leaves no entry selected and counts as one change.
    void Clear() {
        edit()->selectAll();
        QTest::keyClick(edit(), Qt::Key_Backspace);
    }
};

// Typing matches entries without regard to case. "e" completes to "EURODNS" and selects the
// untyped rest. Once no entry matches, every further keystroke is still reported as a change, even
// though the index stays at -1.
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

// Deleting the "H" from "OVH" leaves no entry, and typing it back selects entry 0 again. A paste
// of "eurodns" selects nothing, although typed "e" would complete to that entry.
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

// Arrow keys on the box move the selection, and each move is one change. Re-emitting `activated`
// for the current entry counts again, and the list keeps its two entries.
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

// Return with text that matches no entry leaves the list at two entries and nothing selected.
TEST(ProviderSelector, EnterAddsNoEntry) {
    Selector s;
    s.Clear();
    QTest::keyClicks(s.edit(), "zz");
    QTest::keyClick(s.edit(), Qt::Key_Return);
    EXPECT_EQ(s.box->count(), 2);
    EXPECT_EQ(s.box->currentIndex(), -1);
}

}  // namespace
