// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "log/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "log/log_line.h"
#include "platform/regional/regional_separators.h"
#include "tests/support/temp_folder.h"

namespace {

using dyndesk::log::LocalTime;
using dyndesk::log::LocalTimeAt;
using dyndesk::log::LogLine;
using dyndesk::log::TimestampText;
using dyndesk::platform::SeparatorOfFormat;
using dyndesk::platform::Separators;

TEST(TimestampText, WritesDayMonthYearAndTwentyFourHourTime) {
    struct Case {
        LocalTime time;
        Separators separators;
        std::string expected;
    };
    const Case cases[] = {
        {{2018, 3, 5, 14, 7, 9}, {"/", ":"}, "05/03/2018 14:07:09"},
        {{2018, 3, 5, 14, 7, 9}, {".", ":"}, "05.03.2018 14:07:09"},
        {{2019, 2, 1, 9, 5, 3}, {"-", ":"}, "01-02-2019 09:05:03"},
        {{2019, 2, 1, 0, 0, 1}, {"/", ":"}, "01/02/2019 00:00:01"},
        {{2019, 2, 1, 13, 15, 0}, {"/", ":"}, "01/02/2019 13:15:00"},
        {{2019, 12, 31, 23, 59, 59}, {"", ""}, "31122019 235959"},
        {{987, 1, 1, 1, 1, 1}, {"/", "."}, "01/01/0987 01.01.01"},
        {{2019, 2, 1, 9, 5, 3},
         {"\xe5\xb9\xb4", ":"},
         "01\xe5\xb9\xb4"
         "02\xe5\xb9\xb4"
         "2019 09:05:03"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimestampText(c.time, c.separators), c.expected);
    }
}

// The process's time zone set to a POSIX rule for the life of the object (no zoneinfo file is
// read for such a rule), and the previous setting put back afterwards.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* rule) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        Set(rule);
    }
    ~ScopedTimeZone() {
        if (previous_) {
            Set(previous_->c_str());
        } else {
            unsetenv("TZ");
            tzset();
        }
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    static void Set(const char* rule) {
        setenv("TZ", rule, 1);
        tzset();
    }
    std::optional<std::string> previous_;
};

// The clock's own moments through the C library's conversion, as the log and the address field
// show them: the hour on the 24-hour clock, the date of the local day.
TEST(TimestampText, OfAMomentInAGivenTimeZone) {
    struct Case {
        const char* name;
        const char* zone;
        std::time_t when;  // seconds since 1970-01-01 00:00:00 UTC
        std::string expected;
    };
    const Case cases[] = {
        {"just after midnight", "UTC0", 1548979201, "01/02/2019 00:00:01"},
        {"a quarter past one in the afternoon", "UTC0", 1549026900, "01/02/2019 13:15:00"},
        {"the last second of a year", "UTC0", 1577836799, "31/12/2019 23:59:59"},
        {"noon on 29 February", "UTC0", 1582977600, "29/02/2020 12:00:00"},
        // 23:30 UTC on 1 February is already the next day one hour east.
        {"east of UTC, past midnight", "CET-1", 1549063800, "02/02/2019 00:30:00"},
        // 11:15 UTC on 1 July is 13:15 under central European summer time.
        {"east of UTC, summer time", "CET-1CEST,M3.5.0,M10.5.0/3", 1561979700,
         "01/07/2019 13:15:00"},
        {"east of UTC by five and a half hours", "IST-5:30", 1549007100, "01/02/2019 13:15:00"},
        // 02:00 UTC on 1 March 2020 is still the leap day five hours west.
        {"west of UTC, back into 29 February", "EST5", 1583028000, "29/02/2020 21:00:00"},
        {"west of UTC, the last second of a day", "EST5", 1577854799, "31/12/2019 23:59:59"},
    };
    for (const auto& c : cases) {
        const ScopedTimeZone zone(c.zone);
        EXPECT_EQ(TimestampText(LocalTimeAt(c.when), {"/", ":"}), c.expected) << c.name;
    }
}

TEST(LogLine, IsTimestampColonAndTextUnchanged) {
    EXPECT_EQ(LogLine("01/02/2019 09:05:03", "IP change : 203.0.113.7"),
              "01/02/2019 09:05:03 : IP change : 203.0.113.7");
    EXPECT_EQ(LogLine("01/02/2019 09:05:03", ""), "01/02/2019 09:05:03 : ");
    EXPECT_EQ(LogLine("t", "a\r\nb\rc"), "t : a\r\nb\rc");
}

TEST(SeparatorOfFormat, TakesOneCharacterBetweenTheFirstTwoConversions) {
    struct Case {
        const char* format;
        const char* fallback;
        std::string expected;
    };
    const Case cases[] = {
        {"%m/%d/%y", "/", "/"}, {"%d.%m.%Y", "/", "."},
        {"%Y-%m-%d", "/", "-"}, {"%H:%M:%S", ":", ":"},
        {"%Hh%Mm", ":", "h"},   {"%-d/%-m/%Y", "/", "/"},
        {"%Ey%m", "/", ""},     {"%d. %m. %Y", "/", "/"},  // two characters: the default
        {"%F", "/", "/"},                                  // a single conversion: cannot be read
        {"", ":", ":"},         {"%Y\xe5\xb9\xb4%m", "/", "\xe5\xb9\xb4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SeparatorOfFormat(c.format, c.fallback), c.expected) << c.format;
    }
}

}  // namespace

namespace {

// Sets an environment variable for a scope, and puts its old value back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(TimestampNow, TakesEachSeparatorFromItsOwnFormat) {
    // Locales made with localedef from glibc's sources: de_DE writes dates "17.12.2026" and
    // times with "%T" (so ":"), fi_FI writes "17.12.2026" and "09.05.03".
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "localedef is not installed (Debian's libc-bin)";
    }
    const struct {
        const char* source;
        const char* timestamp;
    } cases[] = {
        {"de_DE", "17.12.2026 09:05:03"},
        {"fi_FI", "17.12.2026 09.05.03"},
    };
    const dyndesk::testsupport::TempFolder locales("dyndesk-locales");
    for (const auto& c : cases) {
        const std::string source = std::string("/usr/share/i18n/locales/") + c.source;
        if (std::system(("test -f " + source).c_str()) != 0) {
            GTEST_SKIP() << source << " is missing (Debian's locales package)";
        }
        const std::string made = locales.File(std::string(c.source) + ".UTF-8");
        const std::string command =
            "localedef -i " + std::string(c.source) + " -f UTF-8 '" + made + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const ScopedEnv path("LOCPATH", locales.path().string());
    const LocalTime time{2026, 12, 17, 9, 5, 3};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const ScopedEnv all("LC_ALL", std::string(c.source) + ".UTF-8");
        EXPECT_EQ(TimestampText(time, dyndesk::platform::CurrentSeparators()), c.timestamp);
    }
}
