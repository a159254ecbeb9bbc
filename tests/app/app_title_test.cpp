// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The application title and the error report's full stop.
#include "app/app_title.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include "app/error_report.h"

namespace {

using dyndesk::app::ApplicationTitle;
using dyndesk::app::WithFullStop;

// The title is the file name cut at its first dot, with all but the first character lowered. For
// example, "ÉCOLE.bin" becomes "École" and ".hidden" gives the empty title.
TEST(ApplicationTitle, CutsBeforeTheFirstDotAndLowersAllButTheFirst) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/bin/MyClient.New.exe", "Myclient"},
        {"/usr/local/bin/dyndesk", "dyndesk"},
        {"DYNDESK", "Dyndesk"},
        {"/a.b/c/dyndesk_loopback", "dyndesk_loopback"},
        {"/x/.hidden", ""},
        {"/x/Ä", "Ä"},
        {"/x/ÉCOLE.bin", "École"},
    };
    // Each failure is labelled with its input path.
    for (const auto& [path, title] : cases)
        EXPECT_EQ(ApplicationTitle(QString::fromUtf8(path)), QString::fromUtf8(title)) << path;
}

// The stop is added after "/", a digit or "é". It is not added after ".", "!", ")", ",", "-", a
// blank or a line break, and the empty message stays empty.
TEST(ErrorReportText, AppendsAFullStopUnlessTheLastCodeIsAtMostOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"Impossible d'écrire dans /x/a.ini", "Impossible d'écrire dans /x/a.ini."},
        {"Already ended.", "Already ended."},
        {"", ""},
        {"trailing blank ", "trailing blank "},
        {"Look!", "Look!"},
        {"(closed)", "(closed)"},
        {"comma,", "comma,"},
        {"dash-", "dash-"},
        {"slash/", "slash/."},
        {"digit 0", "digit 0."},
        {"line\r\n", "line\r\n"},
        {"accent é", "accent é."},
    };
    // Each failure is labelled with the original message.
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(WithFullStop(QString::fromUtf8(message)), QString::fromUtf8(shown)) << message;
}

}  // namespace
