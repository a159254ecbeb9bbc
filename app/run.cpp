// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/run.h"

#include <QApplication>
#include <QLineEdit>

#include "app/main_window.h"
#include "app/plugin_paths.h"
#include "app/window_style.h"

namespace dyndesk::app {

int RunDyndesk(int argc, char** argv, const AppSeams& seams) {
    // The toolkit is shown the program's name alone, so that no argument changes what it does.
    int toolkitArgc = argc > 0 ? 1 : 0;
    char* toolkitArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    UseSystemPluginsOnly();
    QApplication application(toolkitArgc, toolkitArgv);
    UseSystemPluginsOnly();
    QApplication::setWindowIcon(WindowIcon());
    // The launcher entry's name, by which desktops match the window to its entry and icon.
    QApplication::setDesktopFileName(QStringLiteral("dyndesk"));

    TForm1 window(seams);
    if (seams.onCreated) seams.onCreated(window);
    window.RunFormCreate();
    window.Edit1->setFocus();
    window.show();
    if (seams.onShown) seams.onShown(window);
    return QApplication::exec();
}

}  // namespace dyndesk::app
