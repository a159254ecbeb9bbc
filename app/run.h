// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include "app/seams.h"

namespace dyndesk::app {

// The program: the application object, the window and its creation handler, the window shown
// with the focus in the user name field, then the message loop until the window is closed.
// Reads no command-line argument (argv[0] only names the program to the toolkit). Returns the
// loop's exit code.
int RunDyndesk(int argc, char** argv, const AppSeams& seams = {});

}  // namespace dyndesk::app
