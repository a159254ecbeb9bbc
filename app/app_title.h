// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <QString>

namespace dyndesk::app {

// The application title from the executable's file name: the folder dropped, the name cut
// before its first ".", every character after the first in lower case ("MyClient.New.exe" gives
// "Myclient").
QString ApplicationTitle(const QString& executablePath);

}  // namespace dyndesk::app
