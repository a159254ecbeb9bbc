// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <functional>
#include <optional>
#include <string>

namespace dyndesk::app {

// The boundary between the event loop and the window's handlers. It runs one handler at a time,
// catches every failure that leaves it and hands the message to the error report, so that no
// exception reaches the toolkit's event loop. A timer tick that comes while a handler runs is
// owed and runs once as soon as that handler returns; further ticks meanwhile are not queued.
// The error report may run a nested event loop (a modal box): handlers, ticks above all, run
// under it, and a failure of theirs is shown once the open box is closed (the latest one only).
class HandlerGate {
  public:
    using Report = std::function<void(const std::string& message)>;

    explicit HandlerGate(Report report) : report_(std::move(report)) {}
    HandlerGate(const HandlerGate&) = delete;
    HandlerGate& operator=(const HandlerGate&) = delete;

    // Runs an event handler (selector change, button press, creation); dropped while another
    // handler runs, which only a nested event loop inside a handler could bring about.
    void RunHandler(const std::function<void()>& handler);

    // Runs a timer tick, or owes it when another handler runs.
    void RunTick(const std::function<void()>& tick);

    bool Busy() const { return busy_; }

  private:
    void Run(const std::function<void()>& handler);
    void ReportFailure(std::string message);

    Report report_;
    bool busy_ = false;
    std::function<void()> owedTick_;
    bool reporting_ = false;
    std::optional<std::string> pendingReport_;
};

}  // namespace dyndesk::app
