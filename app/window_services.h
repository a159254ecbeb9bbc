#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "settings/settings_file.h"
#include "update/dyndns_update.h"
#include "watch/ip_lookup.h"

namespace dyndesk::app {

// What the window's operations reach outside the window. The program fills it with the real
// endpoints; tests point it at loopback servers and temporary folders.
struct WindowServices {
    watch::EchoEndpoint echo;
    update::UpdateOptions update;
    // Where the settings file is; asked anew by every operation on it.
    std::function<settings::SettingsLocation()> location;
    // Title of the error report's box.
    QString applicationTitle;
    // Interval of the watch timer.
    std::chrono::milliseconds tickInterval{5000};
    // Called after every watch tick has ended, the start-up one included (for measurements).
    std::function<void()> afterTick;
};

}  // namespace dyndesk::app
