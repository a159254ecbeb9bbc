// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "watch/watch_cycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using dyndesk::settings::ProviderSettings;
using dyndesk::watch::RunTick;
using dyndesk::watch::TickPorts;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr const char* kStamp = "01/02/2019 09:05:03";
constexpr const char* kFailure = "GetIp: Error: Socket Error # 111\r\nConnection refused.";

// Ports that record every call, in order, as one line each.
struct Recorder {
    std::vector<std::string> lookups;  // what the next lookups give, first first
    std::vector<std::string> events;
    bool settingsFile = true;
    int positions = 2;

    TickPorts Ports() {
        TickPorts p;
        p.getIp = [this] {
            std::string text = lookups.front();
            lookups.erase(lookups.begin());
            return text;
        };
        p.displayInfos = [this](const std::string& s) { events.push_back("log " + s); };
        p.showAddress = [this](const std::string& s) { events.push_back("show " + s); };
        p.timestamp = [] { return std::string(kStamp); };
        p.providerPositions = [this] { return positions; };
        p.getProviderName = [](int i) {
            return i == 0 ? std::string("OVH") : i == 1 ? std::string("EURODNS") : std::string();
        };
        p.readServerConf = [this](const std::string& provider, ProviderSettings& s) {
            events.push_back("read " + provider);
            if (!settingsFile) return;
            s = {"dyn." + provider, "user", "pw", provider + ".example", "", "", ""};
        };
        p.majServer = [this](const std::string& provider, const ProviderSettings& s,
                             const std::string& ip) {
            events.push_back("send " + provider + " " + s.ServerName + " " + s.Domain1 + " [" + ip +
                             "]");
            return "MajServer: " + provider + "= good " + ip;
        };
        return p;
    }
};

// The events of a tick whose text is a change, with the providers' settings from the file.
std::vector<std::string> ChangeEvents(const std::string& text) {
    return {"show " + std::string(kStamp) + " : " + text,
            "log IP change : " + text,
            "read OVH",
            "send OVH dyn.OVH OVH.example [" + text + "]",
            "log MajServer: OVH= good " + text,
            "read EURODNS",
            "send EURODNS dyn.EURODNS EURODNS.example [" + text + "]",
            "log MajServer: EURODNS= good " + text};
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Tick {
    std::string lookup;
    std::vector<std::string> events;
    std::string lastIpAfter;
};

struct Sequence {
    const char* name;
    std::vector<Tick> ticks;
};

class TickSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(TickSequence, LogsShowsAndSendsInOrder) {
    Recorder r;
    std::string lastIp;
    for (const Tick& t : GetParam().ticks) r.lookups.push_back(t.lookup);
    int n = 0;
    for (const Tick& t : GetParam().ticks) {
        r.events.clear();
        RunTick(r.Ports(), lastIp);
        EXPECT_THAT(r.events, ElementsAreArray(t.events)) << "tick " << n;
        EXPECT_EQ(lastIp, t.lastIpAfter) << "tick " << n;
        ++n;
    }
}

const std::string kA = "203.0.113.7";
const std::string kB = "198.51.100.20";
const std::string kACrLf = "203.0.113.7\r\n";

INSTANTIATE_TEST_SUITE_P(
    Watch, TickSequence,
    ::testing::Values(
        Sequence{
            "FirstChangeThenSameThenNewAddress",
            {{kA, ChangeEvents(kA), kA}, {kA, {}, kA}, {kA, {}, kA}, {kB, ChangeEvents(kB), kB}}},
        // A trailing CR LF passes the address test, so it is not logged on its own, but the text
        // is taken, shown and sent with it, and differs from the bare address.
        Sequence{"CrLfFormIsAnotherText",
                 {{kA, ChangeEvents(kA), kA},
                  {kACrLf, ChangeEvents(kACrLf), kACrLf},
                  {kACrLf, {}, kACrLf},
                  {kA, ChangeEvents(kA), kA}}},
        // The empty text is no address: logged each time; equal to the empty start value.
        Sequence{"EmptyTextAtStartIsNoChange", {{"", {"log "}, ""}, {"", {"log "}, ""}}},
        Sequence{"EmptyTextAfterAnAddressIsAChange",
                 {{kA, ChangeEvents(kA), kA}, {"", Concat({"log "}, ChangeEvents("")), ""}}},
        // An outage: the failure text is logged every tick, taken once, and sent as the address;
        // the address that comes back is a change again.
        Sequence{
            "OutageAndRecovery",
            {{kA, ChangeEvents(kA), kA},
             {kFailure, Concat({"log " + std::string(kFailure)}, ChangeEvents(kFailure)), kFailure},
             {kFailure, {"log " + std::string(kFailure)}, kFailure},
             {kFailure, {"log " + std::string(kFailure)}, kFailure},
             {"GetIp: Error Code: 503Error Message: busy",
              Concat({"log GetIp: Error Code: 503Error Message: busy"},
                     ChangeEvents("GetIp: Error Code: 503Error Message: busy")),
              "GetIp: Error Code: 503Error Message: busy"},
             {kA, ChangeEvents(kA), kA}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tick, WithoutSettingsFileSendsEmptySettingsToEveryProvider) {
    Recorder r;
    r.settingsFile = false;
    r.lookups = {kA};
    std::string lastIp;
    RunTick(r.Ports(), lastIp);
    EXPECT_THAT(
        r.events,
        ElementsAre("show 01/02/2019 09:05:03 : 203.0.113.7", "log IP change : 203.0.113.7",
                    "read OVH", "send OVH   [203.0.113.7]", "log MajServer: OVH= good 203.0.113.7",
                    "read EURODNS", "send EURODNS   [203.0.113.7]",
                    "log MajServer: EURODNS= good 203.0.113.7"));
}

TEST(Tick, SettingsAreNotEmptiedBetweenProvidersOfOneTick) {
    Recorder r;
    r.lookups = {kA};
    TickPorts p = r.Ports();
    // The first provider's read fills the settings; the second one's finds nothing to read.
    p.readServerConf = [&r](const std::string& provider, ProviderSettings& s) {
        r.events.push_back("read " + provider);
        if (provider == "OVH") s = {"dyn.OVH", "u", "p", "OVH.example", "", "", ""};
    };
    std::string lastIp;
    RunTick(p, lastIp);
    EXPECT_EQ(r.events[6], "send EURODNS dyn.OVH OVH.example [203.0.113.7]");
}

TEST(Tick, VisitsEveryPositionAndSkipsThoseWithoutAProvider) {
    Recorder r;
    r.positions = 3;
    r.lookups = {kA};
    std::string lastIp;
    RunTick(r.Ports(), lastIp);
    EXPECT_THAT(r.events, ElementsAreArray(ChangeEvents(kA)));

    r.positions = 0;
    r.events.clear();
    r.lookups = {kB};
    RunTick(r.Ports(), lastIp);
    EXPECT_THAT(r.events, ElementsAre("show 01/02/2019 09:05:03 : 198.51.100.20",
                                      "log IP change : 198.51.100.20"));
}

TEST(Tick, AFailureEndsTheTickWithTheTextAlreadyTaken) {
    Recorder r;
    r.lookups = {kA};
    TickPorts p = r.Ports();
    p.majServer = [&r](const std::string& provider, const ProviderSettings&,
                       const std::string&) -> std::string {
        r.events.push_back("send " + provider);
        throw std::runtime_error("boom");
    };
    std::string lastIp;
    EXPECT_THROW(RunTick(p, lastIp), std::runtime_error);
    EXPECT_EQ(lastIp, kA);
    EXPECT_THAT(r.events, ElementsAre("show 01/02/2019 09:05:03 : 203.0.113.7",
                                      "log IP change : 203.0.113.7", "read OVH", "send OVH"));

    // The next tick with the same text is no change: nothing more is sent.
    r.events.clear();
    r.lookups = {kA};
    RunTick(p, lastIp);
    EXPECT_THAT(r.events, IsEmpty());
}

}  // namespace
