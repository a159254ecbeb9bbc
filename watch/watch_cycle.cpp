// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "watch/watch_cycle.h"

#include "watch/is_ip.h"

namespace dyndesk::watch {

void RunTick(const TickPorts& ports, std::string& lastIp) {
    const std::string text = ports.getIp();
    if (!IsIP(text)) ports.displayInfos(text);
    if (text == lastIp) return;

    lastIp = text;
    ports.showAddress(ports.timestamp() + " : " + text);
    ports.displayInfos("IP change : " + text);

    // The settings start empty for the tick and are not emptied between providers: a read
    // without a settings file leaves them as the previous provider had them.
    settings::ProviderSettings settings;
    const int positions = ports.providerPositions();
    for (int position = 0; position < positions; ++position) {
        const std::string provider = ports.getProviderName(position);
        if (provider.empty()) continue;
        ports.readServerConf(provider, settings);
        ports.displayInfos(ports.majServer(provider, settings, text));
    }
}

}  // namespace dyndesk::watch
