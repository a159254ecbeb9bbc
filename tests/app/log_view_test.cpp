// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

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
using dyndesk::app::DropOldestLines;
using dyndesk::app::ShownLogLine;

// The view's text as the user would copy it, line breaks as "\n".
QString Text(const QPlainTextEdit& view) {
    // QPlainTextEdit joins its blocks with "\n", so an empty last block shows as a trailing "\n".
    // A log that ends in an appended line therefore compares equal to text that ends in a break.
    return view.toPlainText();
}

TEST(ActivityLog, AppendsEachLineBelowThePreviousOne) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    AppendLogLine(view, "one");
    AppendLogLine(view, "two");
    // Each appended line is followed by a break, so after two appends the text ends in an empty
    // last line, where the next line will start.
    EXPECT_EQ(Text(view), "one\ntwo\n");
    // The caret stands after that final break. Positions count UTF-16 units, as QString::size
    // does, so the two compare directly.
    EXPECT_EQ(view.textCursor().position(), Text(view).size());
}

TEST(ActivityLog, StartsBelowTextTypedAfterTheLastLineBreak) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    AppendLogLine(view, "one");
    view.moveCursor(QTextCursor::End);
    view.insertPlainText("typed");
    AppendLogLine(view, "two");
    // The last line holds "typed", so the append first breaks the line. As the expected text
    // shows, no break is put after "two" in this case.
    EXPECT_EQ(Text(view), "one\ntyped\ntwo");
    // The next line follows on a line of its own as well.
    AppendLogLine(view, "three");
    // "two" now ends the text without a break, so "three" is again preceded by one.
    EXPECT_EQ(Text(view), "one\ntyped\ntwo\nthree");
}

TEST(ActivityLog, LineBreaksInsideALineStartFurtherLines) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    AppendLogLine(view, "ts : a\r\nb");
    // Replies separated by a lone CR, as an update result holds them, each on a line.
    AppendLogLine(view, "ts : MajServer: OVH= good 1\rnochg 1\r");
    AppendLogLine(view, "ts : x\ny");
    // Traced: "\r\n" gives one break between a and b, and each lone "\r" gives a break. The final
    // "\r", followed by the append's own break, leaves the empty line between "nochg 1" and the
    // next entry.
    EXPECT_EQ(Text(view), "ts : a\nb\nts : MajServer: OVH= good 1\nnochg 1\n\nts : x\ny\n");
}

TEST(ActivityLog, GivesUpTheUsersSelectionAndShowsTheNewestLine) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    // The size of the window's log control, so 200 lines overflow the viewport and the view has to
    // scroll.
    view.resize(516, 187);
    view.show();
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // No scroll bars are shown, yet the vertical one still holds the scroll position that is read
    // below.
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < 200; ++i) AppendLogLine(view, QString("line %1").arg(i));
    QTextCursor selection = view.textCursor();
    selection.setPosition(0);
    selection.setPosition(4, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    // Scrolled to the top with four characters selected: the state that the next append has to
    // undo.
    view.verticalScrollBar()->setValue(0);
    AppendLogLine(view, "newest");
    EXPECT_FALSE(view.textCursor().hasSelection());
    EXPECT_EQ(view.textCursor().position(), Text(view).size());
    const QRect caret = view.cursorRect();
    // The caret's centre lying inside the viewport means the newest line was scrolled into view.
    EXPECT_TRUE(view.viewport()->rect().contains(caret.center()));
    // The newest line stands just above the caret's empty last line.
    const QTextBlock newest = view.document()->lastBlock().previous();
    EXPECT_EQ(newest.text(), "newest");
    // A value above zero shows that the view moved away from the top it was put at.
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

TEST(ActivityLog, ShowsEachLineUpToTheLimitAndTellsHowMuchWasLeftOut) {
    // The limit counts UTF-16 units. "ts : " and four of these characters make 13 units, and a cut
    // at 10 falls inside the third, so the cut moves back to keep the pair whole; the two
    // characters left out are each counted once. "ts : 1234" with one of them and an x is 12
    // units; the cut at 10 would split the pair, so the pair and the x are both left out.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");  // one character, two units
    struct Case {
        const char* what;
        QString line;
        QString shown;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"at the limit", "ts : 12345", "ts : 12345"},
        {"one more", "ts : 123456", "ts : 12345 [… 1 more character not shown]"},
        {"far more", "ts : " + QString(95, 'x'), "ts : xxxxx [… 90 more characters not shown]"},
        {"only the long line of several", "ts : ab\r\n0123456789abc\rshort\n\r\nxyzxyzxyzxyz",
         "ts : ab\r\n0123456789 [… 3 more characters not shown]\rshort\n\r\nxyzxyzxyzx [… 2 "
         "more characters not shown]"},
        {"characters outside the BMP counted once", "ts : " + clef + clef + clef + clef,
         "ts : " + clef + clef + " [… 2 more characters not shown]"},
        {"a character outside the BMP is not split at the cut", "ts : 1234" + clef + "x",
         "ts : 1234 [… 2 more characters not shown]"},
    };
    // Here each line is cut at 10 characters and the entry at 1000. Traced: "ts : 123456" is 11
    // characters, so 10 are kept and 1 is reported; "ts : " with 95 x is 100, so 90 are reported.
    // Each piece between \r, \n or \r\n is cut on its own, and the breaks stay as they were.
    for (const Case& c : cases) EXPECT_EQ(ShownLogLine(c.line, 10, 1000), c.shown) << c.what;

    // The entry's bound: 25 characters in all, line breaks counted.
    const Case entries[] = {
        {"at the bound", "0123456789\r\n0123456789\r\na", "0123456789\r\n0123456789\r\na"},
        {"past the bound within a line", "0123456789\r\n0123456789\r\nabc",
         "0123456789\r\n0123456789\r\na [… 2 more characters not shown]"},
        {"the bound at a line break", "0123456789\n0123456789\n012\r\nnext",
         "0123456789\n0123456789\n012 [… 6 more characters not shown]"},
        {"many short lines", "ab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\n",
         "ab\r\nab\r\nab\r\nab\r\nab\r\nab\r\na [… 11 more characters not shown]"},
        {"a cut line then the bound", "0123456789abc\n0123456789abc\n0123456789",
         "0123456789 [… 3 more characters not shown]\n0123456789 [… 3 more characters not "
         "shown]\n012 [… 7 more characters not shown]"},
        {"the bound inside a line past its own limit", "0123456789\n0123456789\n0123456789xyz",
         "0123456789\n0123456789\n012 [… 10 more characters not shown]"},
    };
    // The bound of 25 counts shown characters and breaks, not markers. Traced: the two cut lines
    // show 10 characters and a break each, 22 in all, so 3 of the last line fit and its other 7
    // are reported. Where the bound falls at "\r\n", the break and "next" make up the 6 left out.
    // The many short lines leave out "b\r\n" and two more lines, 11 in all.
    for (const Case& c : entries) EXPECT_EQ(ShownLogLine(c.line, 10, 25), c.shown) << c.what;
}

TEST(ActivityLog, AMebibyteLineShowsItsBeginningAndTheCountLeftOut) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    view.resize(516, 187);
    view.show();
    // "ts : " and 2043 characters make 2048, the per-line limit this view applies.
    const QString ordinary = "ts : " + QString(2043, 'o');  // the longest line shown whole
    const QString body(1000000, '7');
    AppendLogLine(view, ordinary);
    AppendLogLine(view, "ts : " + body);
    AppendLogLine(view, "ts : MajServer: OVH= " + body + "\r");
    QString shortLines;
    while (shortLines.size() < 1000000) shortLines += "good 203.0.113.7\r\n";
    AppendLogLine(view, "ts : MajServer: OVH= " + shortLines + "\r");
    const QStringList lines = Text(view).split('\n');
    // The entry's first 16 384 characters: its first line, then 18 characters a line.
    const int shownLines = (16384 - 21) / 18 + 1;
    // The first four lines are the three earlier entries and the empty line that the trailing "\r"
    // leaves; the last line is the empty one after the final break.
    ASSERT_EQ(lines.size(), 4 + shownLines + 1);
    EXPECT_EQ(lines[0], ordinary);
    // 1000005 characters less the 2048 shown leave 997957.
    EXPECT_EQ(lines[1], "ts : " + body.left(2043) + " [… 997957 more characters not shown]");
    EXPECT_EQ(lines[2],
              "ts : MajServer: OVH= " + body.left(2027) + " [… 997973 more characters not shown]");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "ts : MajServer: OVH= good 203.0.113.7");
    // The entry is the 21-character prefix, the short lines and the final "\r": shortLines.size()
    // + 22 characters, of which 16384 were shown.
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(
        QString(" [… %1 more characters not shown]").arg(shortLines.size() + 22 - 16384)))
        << lines[lines.size() - 2].toStdString();
    EXPECT_EQ(lines.back(), "");
    // A line without spaces, such as the long runs of digits, still wraps at the view's width.
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TEST(ActivityLog, DropsTheOldestWholeLinesPastTheCharacterBound) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    // Five lines of seven characters, breaks included, make 35.
    for (int i = 0; i < 5; ++i) AppendLogLine(view, QString("line %1").arg(i));  // 7 each
    DropOldestLines(*view.document(), 35);
    EXPECT_EQ(Text(view), "line 0\nline 1\nline 2\nline 3\nline 4\n");
    DropOldestLines(*view.document(), 30);
    EXPECT_EQ(Text(view), "line 1\nline 2\nline 3\nline 4\n");
    // 28 is over 21; one more line goes, and the 21 left fit exactly.
    DropOldestLines(*view.document(), 21);
    EXPECT_EQ(Text(view), "line 2\nline 3\nline 4\n");
    DropOldestLines(*view.document(), 20);
    EXPECT_EQ(Text(view), "line 3\nline 4\n");
    // What the user typed after the last line break is the last line: it stays, however long.
    view.moveCursor(QTextCursor::End);
    view.insertPlainText("typed by the user");
    // Both earlier lines go, and the last line is kept even though its 17 characters are over 5.
    DropOldestLines(*view.document(), 5);
    EXPECT_EQ(Text(view), "typed by the user");

    // The bound holds as lines are appended.
    QPlainTextEdit log;
    dyndesk::app::SetUpLogView(log);
    for (int i = 0; i < 12; ++i) AppendLogLine(log, QString("line %1").arg(i), 40);
    EXPECT_EQ(Text(log), "line 7\nline 8\nline 9\nline 10\nline 11\n");
}

TEST(ActivityLog, BoundIsAHundredThousandLines) {
    QPlainTextEdit view;
    dyndesk::app::SetUpLogView(view);
    EXPECT_EQ(view.maximumBlockCount(), 100000);
    EXPECT_EQ(dyndesk::app::kLogCharacterLimit, 8 * 1024 * 1024);
}

}  // namespace
