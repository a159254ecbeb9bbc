#pragma once

#include <chrono>
#include <functional>

#include "settings/settings_file.h"
#include "update/dyndns_update.h"
#include "watch/ip_lookup.h"

class TForm1;

namespace dyndesk::app {

// What a run of the program may be given in place of its real constants. The program uses the
// defaults; tests and benchmarks point it at loopback servers and shorten the tick.
struct AppSeams {
    watch::EchoEndpoint echo = watch::DefaultEchoEndpoint();
    std::chrono::milliseconds tick{5000};
    update::UpdateOptions update;
    // The settings file and the sealing key; asked anew by every operation on the file.
    std::function<settings::SettingsLocation()> location = [] {
        return settings::DefaultLocation();
    };
    // Called once the window exists, before its creation handler runs.
    std::function<void(TForm1& window)> onCreated;
    // Called once the window is shown, just before the message loop starts.
    std::function<void(TForm1& window)> onShown;
    // Called after every watch tick has ended, the start-up one included.
    std::function<void()> afterTick;
};

// The program: the application object, the window and its creation handler, the window shown
// with the focus in the user name field, then the message loop until the window is closed.
// Reads no command-line argument (argv[0] only names the program to the toolkit). Returns the
// loop's exit code.
int RunDyndesk(int argc, char** argv, const AppSeams& seams = {});

}  // namespace dyndesk::app
