// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <ctime>
#include <string>

#include "platform/regional/regional_separators.h"

namespace dyndesk::log {

// A local date and time, as read from the system clock.
struct LocalTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0;
    int second = 0;
};

// The local date and time of a moment, converted by the C library under the process's time zone
// rules (its TZ setting, else the system's zone).
LocalTime LocalTimeAt(std::time_t when);

// The local date and time of this moment.
LocalTime LocalNow();

// "dd/mm/yyyy hh:nn:ss" on the 24-hour clock, "/" and ":" replaced by the given separators.
std::string TimestampText(const LocalTime& time, const platform::Separators& separators);

// The timestamp of this moment with the user's current separators.
std::string TimestampNow();

}  // namespace dyndesk::log
