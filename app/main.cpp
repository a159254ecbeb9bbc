// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/run.h"

int main(int argc, char** argv) {
    return dyndesk::app::RunDyndesk(argc, argv);
}
