// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

class QAbstractButton;

namespace dyndesk::app {

// Makes Enter, on the main keyboard or the keypad, press the button while it has the focus, as
// Space does, without making it a default button of its window: Enter in any other control keeps
// its own meaning. The filter belongs to the button.
void PressOnEnter(QAbstractButton& button);

}  // namespace dyndesk::app
