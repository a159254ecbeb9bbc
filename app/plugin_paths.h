// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

namespace dyndesk::app {

// Qt looks for plugins (image formats, styles, input methods) in the executable's folder too, and
// takes a qt.conf found there, so that another account that can write that folder could run its
// code as the user. The library paths are set to the system's plugin folder alone, as the
// embedded qt.conf (":/qt/etc/qt.conf", which a qt.conf on disk never overrides) names it. Called
// once before the application object exists and once just after, because constructing it adds
// the executable's folder again.
void UseSystemPluginsOnly();

}  // namespace dyndesk::app
