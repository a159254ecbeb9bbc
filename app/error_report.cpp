// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/error_report.h"

#include <QMessageBox>

namespace dyndesk::app {

QString WithFullStop(const QString& message) {
    // "Done" ends in "e", whose code is past that of ".", so it becomes "Done."; "Done!" ends in
    // "!", whose code is below it, so it stays as it is.
    if (message.isEmpty() || message.back().unicode() <= u'.') return message;
    return message + u'.';
}

void ShowErrorReport(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox box(QMessageBox::Critical, title, WithFullStop(message), QMessageBox::Ok, parent);
    box.setObjectName("ErrorReport");
    // A message holding "<" or "&", such as a reply body, is shown as written and is not read as
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace dyndesk::app
