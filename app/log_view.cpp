#include "app/log_view.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace dyndesk::app {

void SetUpLogView(QPlainTextEdit& view) {
    view.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setTabChangesFocus(true);
    view.setUndoRedoEnabled(false);
    view.setMaximumBlockCount(kLogLineLimit);
}

void AppendLogLine(QPlainTextEdit& view, const QString& line) {
    QTextDocument* document = view.document();
    // The last block is empty exactly when the text is empty or ends with a line break.
    const bool atLineStart = document->lastBlock().text().isEmpty();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // The cursor turns "\r\n", a lone "\r" and a lone "\n" each into one line break.
    cursor.insertText(atLineStart ? line + QStringLiteral("\r\n") : QStringLiteral("\r\n") + line);
    view.setTextCursor(cursor);
    view.ensureCursorVisible();
}

}  // namespace dyndesk::app
