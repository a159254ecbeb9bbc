// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <functional>
#include <string>

#include "settings/provider_settings.h"

namespace dyndesk::watch {

// What one watch tick reaches of the rest of the program. The window fills these with its own
// operations; tests fill them with fakes.
struct TickPorts {
    // The public address lookup: the echo service's reply or a lookup failure text.
    std::function<std::string()> getIp;
    // Appends one timestamped line to the activity log.
    std::function<void(const std::string& infos)> displayInfos;
    // Sets the text of the address field.
    std::function<void(const std::string& text)> showAddress;
    // The timestamp text of this moment.
    std::function<std::string()> timestamp;
    // How many provider positions the selector holds.
    std::function<int()> providerPositions;
    // The provider section name of a position, or the empty text.
    std::function<std::string(int position)> getProviderName;
    // Replaces the settings with the provider's section; leaves them alone without a file.
    std::function<void(const std::string& provider, settings::ProviderSettings& settings)>
        readServerConf;
    // Sends one provider's update and gives its result text.
    std::function<std::string(const std::string& provider,
                              const settings::ProviderSettings& settings, const std::string& ip)>
        majServer;
};

// Runs one tick: looks the address up, logs a text that is no address, and when the text differs
// from `lastIp` takes it, shows it with its time, logs the change and updates every provider in
// catalogue order, logging each result. Catches nothing: a failure of a port ends the tick where
// it happens, with `lastIp` as it stands by then.
void RunTick(const TickPorts& ports, std::string& lastIp);

}  // namespace dyndesk::watch
