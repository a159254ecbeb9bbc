#pragma once

#include <QString>

class QPlainTextEdit;

namespace dyndesk::app {

// The newest lines that the activity log keeps; older ones are dropped so that a long outage,
// which adds a line per tick, cannot use up the memory.
inline constexpr int kLogLineLimit = 100000;

// Makes the text box an activity log: word wrap at its width, no scroll bars, Tab leaves it,
// no undo history, at most kLogLineLimit lines.
void SetUpLogView(QPlainTextEdit& view);

// Appends one log line as the view's new last line: followed by a line break when the text is
// empty or ends with one, else after a line break (below what the user typed since the last
// one). Line breaks inside the line (CR LF, a lone CR or a lone LF) start further lines. The
// caret goes to the end, any selection is given up, and the newest line is scrolled into sight.
void AppendLogLine(QPlainTextEdit& view, const QString& line);

}  // namespace dyndesk::app
