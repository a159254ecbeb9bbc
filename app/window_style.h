// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <QFont>
#include <QIcon>

class QLineEdit;
class QObject;

namespace dyndesk::app {

// "Tahoma" at 11 pixels, regular. Where the system lacks it, the Tahoma-metric face that the
// Wine fonts package ships is loaded when present; otherwise the closest sans-serif face stands
// in for it.
QFont WindowFont();

// Shows every character of a password field as "*", whatever the style's own mask. The style
// object belongs to `owner`, which must outlive the field.
void ShowPasswordAsStars(QLineEdit& field, QObject& owner);

// The program's icon for the window and its task-bar button: the launcher's icon files, embedded
// at every size that the icon theme gets.
QIcon WindowIcon();

}  // namespace dyndesk::app
