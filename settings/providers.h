// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>

namespace dyndesk::settings {

// Number of providers in the catalogue: "OVH" (0) and "EURODNS" (1).
inline constexpr int kProviderCount = 2;

// The provider section name of a catalogue index; the empty text for any other index.
std::string GetProviderName(int index);

}  // namespace dyndesk::settings
