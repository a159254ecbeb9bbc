// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The pieces of the service's processes without a process: the ports a call may connect to, and
// the copy of a service's standard error line by line with a bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/posix/fd_io.h"
#include "service/call_ports.h"
#include "service/service_child.h"

namespace dyndesk::service {
namespace {

using ::testing::ElementsAre;

TEST(CallPorts, AnUpdateMayReachItsUrlsPortAndALookupItsEchosEachBeside53) {
    const struct {
        const char* serverName;
        const char* scheme;
        std::vector<std::uint16_t> ports;
    } cases[] = {
        {"127.0.0.1:8245", "http", {8245, 53}},
        {"www.ovh.com", "https", {443, 53}},
        {"dyn.example", "http", {80, 53}},
        {"HTTP://dyn.example", "https", {80, 53}},
        {"https://[::1]:9443", "http", {9443, 53}},
        {"a b", "https", {53}},
        {"", "https", {53}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdatePorts(c.serverName, c.scheme), c.ports) << c.serverName;
    watch::EchoEndpoint echo;
    echo.port = 47443;
    EXPECT_THAT(LookupPorts(echo), ElementsAre(47443, 53));
}

// What ErrorLines writes for `pieces` fed one after the other, then flushed.
std::string Copied(const std::vector<std::string>& pieces) {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    {
        ErrorLines lines(ends[1]);
        for (const std::string& piece : pieces) lines.Feed(piece);
        lines.Flush();
    }
    ::close(ends[1]);
    std::string out;
    platform::ReadAll(ends[0], out);
    ::close(ends[0]);
    return out;
}

TEST(ErrorLines, WholeLinesPassAndALongerOneIsCutAtTheBound) {
    const std::string bound(kMaxErrorLine, 'x');
    const struct {
        const char* what;
        std::vector<std::string> pieces;
        std::string out;
    } cases[] = {
        {"two lines in one read", {"a\nb\n"}, "a\nb\n"},
        {"a line in pieces", {"dyndesk ", "network", " service\n"}, "dyndesk network service\n"},
        {"a last line without its end", {"a\nlast"}, "a\nlast\n"},
        {"a line of the bound", {bound + "\n"}, bound + "\n"},
        {"a line over the bound", {bound + "yyy\nnext\n"}, bound + "\nnext\n"},
        {"a flood without a line end", {bound, bound, bound}, bound + "\n"},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Copied(c.pieces), c.out) << c.what;
}

}  // namespace
}  // namespace dyndesk::service
