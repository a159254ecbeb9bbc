// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/handler_gate.h"

#include <exception>
#include <utility>

namespace dyndesk::app {

void HandlerGate::RunHandler(const std::function<void()>& handler) {
    // A handler that comes while another runs is dropped, not owed as a tick would be.
    if (busy_) return;
    Run(handler);
}

void HandlerGate::RunTick(const std::function<void()>& tick) {
    if (busy_) {
        // Only the latest tick is owed: one that was already owed is replaced.
        owedTick_ = tick;
        return;
    }
    Run(tick);
}

void HandlerGate::Run(const std::function<void()>& handler) {
    std::optional<std::string> failure;
    busy_ = true;
    try {
        handler();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "Unknown failure";
    }
    // busy_ is cleared before the report, so handlers and ticks run under the report's modal box
    // instead of being dropped or owed.
    busy_ = false;
    if (failure) ReportFailure(std::move(*failure));

    // The owed tick runs after the failure report. If it is owed again, Run recurses once per owed
    // tick.
    if (owedTick_) {
        std::function<void()> tick = std::exchange(owedTick_, nullptr);
        Run(tick);
    }
}

void HandlerGate::ReportFailure(std::string message) {
    // A failure raised while a report is open replaces any pending one.
    if (reporting_) {
        pendingReport_ = std::move(message);
        return;
    }
    reporting_ = true;
    std::optional<std::string> next = std::move(message);
    while (next) {
        try {
            report_(*next);
        } catch (...) {
            // The report itself failed (out of memory, most likely): nothing more can be said.
        }
        // The loop ends once no failure came during the last report.
        next = std::exchange(pendingReport_, std::nullopt);
    }
    reporting_ = false;
}

}  // namespace dyndesk::app
