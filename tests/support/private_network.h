#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dyndesk::testsupport {

// What became of work run in a private network namespace.
struct PrivateNetworkRun {
    enum class Outcome {
        Ran,      // `values` holds what the work returned
        Skipped,  // no private namespace can be made here; `reason` says why
        Failed,   // the namespace was made but the work did not end well; `reason` says how
    };
    Outcome outcome = Outcome::Skipped;
    std::string reason;
    std::vector<std::string> values;
};

// Moves this process into a network namespace of its own, holding only the loopback interface,
// brought up; every thread and process it starts from then on is in it too. It is for a test
// executable whose whole run needs fixed ports: call it first thing in main, before any thread
// starts, since threads already running stay in the machine's network. Making the namespace
// needs root (CAP_SYS_ADMIN). The outcome is Ran once this process is in it (with no values),
// Skipped when no namespace can be made here, Failed when its loopback could not be brought up.
PrivateNetworkRun EnterPrivateNetwork();

// Runs `work` in a forked child that has a network namespace of its own, holding only the
// loopback interface, brought up. There a test may bind fixed or low ports on 127.0.0.1 and ::1
// without touching the machine's own, and nothing it sends can leave the machine. Making the
// namespace needs root (CAP_SYS_ADMIN); without it nothing runs. The child ends by itself
// after `limit`. What `work` returns comes back to the caller; an exception it throws is a
// failure. Call it from the test's main thread, with no loopback server of the test running.
PrivateNetworkRun RunInPrivateNetwork(const std::function<std::vector<std::string>()>& work,
                                      std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace dyndesk::testsupport
