// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/plugin_paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <cstdlib>

namespace dyndesk::app {

void UseSystemPluginsOnly() {
    const QString system = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (QCoreApplication::instance() == nullptr) {
        // Building the application object puts the executable's folder back on the list, and
        // loads the display plugin, its theme and the style from that list at once. The folder
        // is kept off by naming it in Qt's own plugin variable first, so that it stands in the
        // list as a path that this call removes; the object's start-up then replays that
        // removal. The variable is cleared again once the object exists.
        const QString folder =
            QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
                .canonicalPath();
        ::setenv("QT_PLUGIN_PATH", folder.toLocal8Bit().constData(), 1);
    } else {
        ::unsetenv("QT_PLUGIN_PATH");
    }
    QCoreApplication::setLibraryPaths({system});
}

}  // namespace dyndesk::app
