// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>

namespace dyndesk::app {

// The last text taken by the watch cycle: an address or a lookup failure text, empty at start.
// One for the whole process; written only by a watch tick, read by the manual update.
std::string& LastIp();

}  // namespace dyndesk::app
