// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "log/timestamp.h"

#include <cstdio>

namespace dyndesk::log {
namespace {

// Two (or, for the year, four) ASCII digits with leading zeros.
std::string Digits(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

}  // namespace

LocalTime LocalTimeAt(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalTime LocalNow() {
    return LocalTimeAt(std::time(nullptr));
}

std::string TimestampText(const LocalTime& t, const platform::Separators& s) {
    return Digits(t.day, 2) + s.date + Digits(t.month, 2) + s.date + Digits(t.year, 4) + " " +
           Digits(t.hour, 2) + s.time + Digits(t.minute, 2) + s.time + Digits(t.second, 2);
}

std::string TimestampNow() {
    return TimestampText(LocalNow(), platform::CurrentSeparators());
}

}  // namespace dyndesk::log
