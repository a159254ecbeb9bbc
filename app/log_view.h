// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <QString>

class QPlainTextEdit;
class QTextDocument;

namespace dyndesk::app {

// The newest lines that the activity log keeps; older ones are dropped so that a long outage,
// which adds a line per tick, cannot use up the memory.
inline constexpr int kLogLineLimit = 100000;

// The most characters the activity log holds (8 Mi, the text as the view keeps it in UTF-16
// units); past it the oldest lines are dropped, as for the line bound.
inline constexpr qsizetype kLogCharacterLimit = qsizetype{8} * 1024 * 1024;

// The most characters of one line that the view shows. Laying out a line that can only wrap
// anywhere (no blank in it) costs the square of its length, so a reply body of a mebibyte on one
// line would hold the window for a minute; a longer line shows its beginning and a marker that
// tells how many characters were left out.
inline constexpr qsizetype kLogShownLineLimit = 2048;

// Makes the text box an activity log: word wrap at its width, no scroll bars, Tab leaves it,
// no undo history, at most kLogLineLimit lines.
void SetUpLogView(QPlainTextEdit& view);

// The most characters of one log entry that the view shows: a reply made of many short lines
// costs its count of lines, so that past this the rest of the entry is left out the same way.
inline constexpr qsizetype kLogShownEntryLimit = 16384;

// The text that the view shows for a log line: the line itself when each of its lines (between
// CR LF, lone CR or lone LF breaks, which are kept) has at most `lineLimit` characters and the
// whole at most `entryLimit`. A longer line is cut to its first `lineLimit` characters followed
// by " [… N more characters not shown]", N counting the characters of that line left out; where
// the whole would be longer than `entryLimit`, it ends at that point with the same marker, N
// counting everything left out from there (line breaks included). A character outside the BMP
// is never split, and counts once.
QString ShownLogLine(const QString& line, qsizetype lineLimit = kLogShownLineLimit,
                     qsizetype entryLimit = kLogShownEntryLimit);

// Drops the oldest lines of the view's text until it holds at most `limit` characters, or only
// its last line is left.
void DropOldestLines(QTextDocument& document, qsizetype limit = kLogCharacterLimit);

// Appends one log line (as ShownLogLine shows it) as the view's new last line: followed by a
// line break when the text is empty or ends with one, else after a line break (below what the
// user typed since the last one). Line breaks inside the line (CR LF, a lone CR or a lone LF)
// start further lines. The oldest lines go past `characterLimit`. The caret goes to the end,
// any selection is given up, and the newest line is scrolled into sight.
void AppendLogLine(QPlainTextEdit& view, const QString& line,
                   qsizetype characterLimit = kLogCharacterLimit);

}  // namespace dyndesk::app
