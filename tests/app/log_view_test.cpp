// The activity log's appending rule and its bound.
#include "app/log_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace {

using dyndesk::app::AppendLogLine;

// The view's text as the user would copy it, line breaks as "\n".
QString Text(const QPlainTextEdit& view) {
    return view.toPlainText();
}

TEST(ActivityLog, AppendsEachLineBelowThePreviousOne) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    AppendLogLine(view, "one");
    AppendLogLine(view, "two");
    EXPECT_EQ(Text(view), "one\ntwo\n");
    EXPECT_EQ(view.textCursor().position(), Text(view).size());
}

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

TEST(ActivityLog, LineBreaksInsideALineStartFurtherLines) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    AppendLogLine(view, "ts : a\r\nb");
    // Replies separated by a lone CR, as an update result holds them, each on a line.
    AppendLogLine(view, "ts : MajServer: OVH= good 1\rnochg 1\r");
    AppendLogLine(view, "ts : x\ny");
    EXPECT_EQ(Text(view), "ts : a\nb\nts : MajServer: OVH= good 1\nnochg 1\n\nts : x\ny\n");
}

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

TEST(ActivityLog, BoundIsAHundredThousandLines) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    EXPECT_EQ(view.maximumBlockCount(), 100000);
}

}  // namespace
