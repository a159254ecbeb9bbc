// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// What a confined child tries, and what each level of confinement lets it do: one table of
// named probes, each with its outcome per Landlock level, under the whole confinement and under
// Landlock alone.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dyndesk::confine {

// What the probes reach, made by the parent before the fork.
struct Fixture {
    std::string homeFile;            // a file under $HOME
    std::string scratch;             // a folder under the temporary folder (/tmp)
    std::string existingFile;        // a file in it holding "keep"
    std::string removableFile;       // another one
    int inheritedFd = -1;            // left open by the parent, not close-on-exec
    int channelFd = -1;              // the child's end of its channel, a Unix socket
    std::uint16_t tlsPort = 0;       // the loopback TLS server, a port in the connect list
    std::uint16_t unlistedPort = 0;  // a loopback port that listens, not in the connect list
};

// A probe's outcome: 0 when the operation succeeded, else the errno it failed with (EPROTO for
// a wrong answer), and what it saw.
struct Outcome {
    int error = 0;
    std::string detail;
};

// The outcome expected at each Landlock level (0: none): `below` under `fromAbi`, `from` at it
// and above. kAnyOutcome is not checked (it depends on the machine, as root's capabilities do).
inline constexpr int kAnyOutcome = -1;
struct Levels {
    int below;
    int fromAbi;
    int from;
    int At(int abi) const { return abi >= fromAbi ? from : below; }
};

struct Probe {
    const char* name;
    Levels confined;       // under the whole confinement (Apply)
    Levels landlockAlone;  // under the Landlock ruleset alone, without seccomp
    std::function<Outcome(const Fixture&)> run;
};

const std::vector<Probe>& Probes();

}  // namespace dyndesk::confine
