// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The error boundary of every handler and the one tick owed.
#include "app/handler_gate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using dyndesk::app::HandlerGate;
using ::testing::ElementsAre;

TEST(HandlerGate, ReportsWhatLeavesAHandlerAndGoesOn) {
    std::vector<std::string> reports;
    HandlerGate gate([&](const std::string& m) { reports.push_back(m); });
    int after = 0;
    gate.RunHandler([] { throw std::runtime_error("Impossible d'écrire dans /x"); });
    gate.RunHandler([&] { ++after; });
    gate.RunTick([] { throw 42; });
    gate.RunTick([&] { ++after; });
    EXPECT_THAT(reports, ElementsAre("Impossible d'écrire dans /x", "Unknown failure"));
    EXPECT_EQ(after, 2);
    EXPECT_FALSE(gate.Busy());
}

TEST(HandlerGate, ATickDueDuringAHandlerRunsOnceAfterIt) {
    HandlerGate gate([](const std::string&) {});
    std::vector<std::string> order;
    int ticks = 0;
    auto tick = [&] {
        order.push_back("tick");
        ++ticks;
    };
    gate.RunHandler([&] {
        order.push_back("click begins");
        // Three timer events fall due while the handler runs; none of them runs now.
        gate.RunTick(tick);
        gate.RunTick(tick);
        gate.RunTick(tick);
        gate.RunHandler([&] { order.push_back("nested click"); });
        order.push_back("click ends");
    });
    EXPECT_THAT(order, ElementsAre("click begins", "click ends", "tick"));
    EXPECT_EQ(ticks, 1);
}

TEST(HandlerGate, FailuresDuringAnOpenReportWaitForItAndOnlyTheLatestIsShown) {
    std::vector<std::string> shown;
    HandlerGate* self = nullptr;
    HandlerGate gate([&](const std::string& m) {
        shown.push_back(m);
        if (m == "first") {
            // Ticks run while the box is open, as under a modal box's loop; they fail too.
            self->RunTick([] { throw std::runtime_error("second"); });
            self->RunTick([] { throw std::runtime_error("third"); });
        }
    });
    self = &gate;
    gate.RunHandler([] { throw std::runtime_error("first"); });
    EXPECT_THAT(shown, ElementsAre("first", "third"));
}

}  // namespace
