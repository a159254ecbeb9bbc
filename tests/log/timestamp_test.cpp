#include "log/timestamp.h"

#include <gtest/gtest.h>

#include "log/log_line.h"
#include "platform/regional/regional_separators.h"

namespace {

using dyndesk::log::LocalTime;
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
