// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>

namespace dyndesk::net {

// Empties this thread's OpenSSL error queue into one text: each reason once, joined by ", ".
std::string TakeOpenSslErrors();

}  // namespace dyndesk::net
