// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "settings/providers.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using dyndesk::settings::GetProviderName;

// Covers both valid indices and values just past each end, far past and at the int extremes, so
// only 0 and 1 map to a name and every other index maps to the empty string.
TEST(GetProviderName, NamesTheTwoProvidersAndNothingElse) {
    EXPECT_EQ(GetProviderName(0), "OVH");
    EXPECT_EQ(GetProviderName(1), "EURODNS");
    for (int index : {-1, 2, 3, 100, INT_MIN, INT_MAX}) EXPECT_EQ(GetProviderName(index), "");
    EXPECT_EQ(dyndesk::settings::kProviderCount, 2);
}

}  // namespace
