// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <QString>

class QWidget;

namespace dyndesk::app {

// The text of the error report: the message with a "." appended, unless it is empty or its last
// character's code is at most that of "." (a full stop, a blank, "!" or ")" already ends it).
QString WithFullStop(const QString& message);

// The top-level error report: a modal box with the application title, the message with its
// full stop (WithFullStop), the error icon and a single OK button. Returns when it is closed.
void ShowErrorReport(QWidget* parent, const QString& title, const QString& message);

}  // namespace dyndesk::app
