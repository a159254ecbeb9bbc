// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/log_view.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace dyndesk::app {
namespace {

bool IsLineBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

// The number of characters (code points) of a piece of text.
qsizetype CharacterCount(QStringView text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

QString LeftOutMarker(qsizetype characters) {
    return characters == 1 ? QStringLiteral(" [… 1 more character not shown]")
                           : QStringLiteral(" [… %1 more characters not shown]").arg(characters);
}

}  // namespace

void SetUpLogView(QPlainTextEdit& view) {
    view.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setTabChangesFocus(true);
    view.setUndoRedoEnabled(false);
    view.setMaximumBlockCount(kLogLineLimit);
}

QString ShownLogLine(const QString& line, qsizetype lineLimit, qsizetype entryLimit) {
    if (line.size() <= std::min(lineLimit, entryLimit)) return line;
    QString shown;
    qsizetype copied = 0;           // line[0, copied) is in `shown`
    qsizetype budget = entryLimit;  // characters of the line that may still be shown
    const auto cutAt = [&](qsizetype begin, qsizetype cut, qsizetype resumeAt) {
        if (cut > begin && line[cut - 1].isHighSurrogate() && line[cut].isLowSurrogate()) --cut;
        shown.append(QStringView(line).mid(copied, cut - copied));
        shown.append(LeftOutMarker(CharacterCount(QStringView(line).mid(cut, resumeAt - cut))));
        copied = resumeAt;
    };
    for (qsizetype begin = 0; begin < line.size();) {
        qsizetype end = begin;
        while (end < line.size() && !IsLineBreak(line[end])) ++end;
        const qsizetype length = end - begin;
        const qsizetype shownHere = std::min(length, lineLimit);
        if (shownHere > budget || (shownHere == budget && end < line.size())) {
            cutAt(begin, begin + std::min(shownHere, budget), line.size());  // the entry ends
            break;
        }
        if (length > lineLimit) cutAt(begin, begin + lineLimit, end);
        budget -= shownHere + 1;
        begin = end + 1;
    }
    if (copied == 0) return line;
    shown.append(QStringView(line).mid(copied));
    return shown;
}

void DropOldestLines(QTextDocument& document, qsizetype limit) {
    // The document counts one more character than its text: the end of its last line.
    const qsizetype excess = document.characterCount() - 1 - limit;
    if (excess <= 0) return;
    const QTextBlock reached = document.findBlock(static_cast<int>(excess));
    int end = reached.position();
    if (end < excess) {
        const QTextBlock next = reached.next();
        if (next.isValid()) end = next.position();
    }
    if (end <= 0) return;
    QTextCursor cursor(&document);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void AppendLogLine(QPlainTextEdit& view, const QString& line, qsizetype characterLimit) {
    QTextDocument* document = view.document();
    const QString shown = ShownLogLine(line);
    // The last block is empty exactly when the text is empty or ends with a line break.
    const bool atLineStart = document->lastBlock().text().isEmpty();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // The cursor turns "\r\n", a lone "\r" and a lone "\n" each into one line break.
    cursor.insertText(atLineStart ? shown + QStringLiteral("\r\n")
                                  : QStringLiteral("\r\n") + shown);
    DropOldestLines(*document, characterLimit);
    cursor.movePosition(QTextCursor::End);
    view.setTextCursor(cursor);
    view.ensureCursorVisible();
}

}  // namespace dyndesk::app
