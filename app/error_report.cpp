// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/error_report.h"

#include <QMessageBox>

#include "app/app_title.h"

namespace dyndesk::app {

void ShowErrorReport(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox box(QMessageBox::Critical, title, WithFullStop(message), QMessageBox::Ok, parent);
    box.setObjectName("ErrorReport");
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace dyndesk::app
