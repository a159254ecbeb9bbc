// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/plugin_paths.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>

namespace dyndesk::app {

void UseSystemPluginsOnly() {
    QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
}

}  // namespace dyndesk::app
