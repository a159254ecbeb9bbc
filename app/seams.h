// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "service/spawner.h"
#include "settings/settings_file.h"
#include "update/dyndns_update.h"
#include "watch/ip_lookup.h"

class TForm1;

namespace dyndesk::app {

// What the program reaches outside itself, and the hooks of a run. The program uses the
// defaults; tests and benchmarks point it at loopback servers and temporary folders, shorten the
// tick and look at the window through the hooks.
struct AppSeams {
    // The spawner of the network service that runs every lookup and update, started by main()
    // before anything else. Without one, every lookup and update fails with a text.
    std::shared_ptr<service::Spawner> spawner;
    watch::EchoEndpoint echo = watch::DefaultEchoEndpoint();
    update::UpdateOptions update;
    // The settings file and the sealing key; asked anew by every operation on the file.
    std::function<settings::SettingsLocation()> location = [] {
        return settings::DefaultLocation();
    };
    // Interval of the watch timer.
    std::chrono::milliseconds tick{5000};
    // Called by RunDyndesk once the window exists, before its creation handler runs.
    std::function<void(TForm1& window)> onCreated;
    // Called by RunDyndesk once the window is shown, just before the message loop starts.
    std::function<void(TForm1& window)> onShown;
    // Called by the window's challenge handler (TForm1::IdHTTPAuthorization) with the
    // credentials it answers with, each time the update's client reaches it.
    std::function<void(const std::string& user, const std::string& pass)> onAuthorization;
};

}  // namespace dyndesk::app
