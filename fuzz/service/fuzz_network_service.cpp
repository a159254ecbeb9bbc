// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The window's side of the network service, NetworkService and its Spawner handle, against a
// spawner and services whose every byte and descriptor is the input (fuzz/service/peers.h), over
// socket pairs. Every call ends (the peers' streams end), with a text of its own form; an update
// asks its challenge handler at most once; no single allocation exceeds what the calls' small
// limits allow, whatever length a peer announces; and once the window's side is gone, no
// descriptor it was sent is left open.
//
// Input: a calls byte, then the peers' script.
//   bits 0-1: one to four calls; bits 2-5: call i is an update when bit 2+i is set, else a
//   lookup; bit 6: updates have a challenge handler; bit 7: it declines.
#include <dirent.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/service/peers.h"
#include "service/network_service.h"

namespace {

using namespace std::chrono_literals;

// Far above what the calls' limits below let a result reach, far below a length a peer may
// announce (up to 4 GiB).
constexpr std::size_t kMostOneAllocation = std::size_t{4} * 1024 * 1024;

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void Check(bool condition) {
    if (!condition) std::abort();
}

void OnMalloc(const volatile void* /*pointer*/, std::size_t size) {
    if (!watching) return;
    std::size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

void OnFree(const volatile void* /*pointer*/) {}

std::size_t OpenDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    Check(folder != nullptr);
    std::size_t count = 0;
    while (::readdir(folder) != nullptr) ++count;
    ::closedir(folder);
    return count;
}

dyndesk::net::Limits SmallLimits() {
    dyndesk::net::Limits limits;
    limits.call = 100ms;  // no call waits on the clock: every stream ends
    limits.maxHeaderBytes = 1000;
    limits.maxBodyBytes = 1000;
    return limits;
}

void RunCalls(std::uint8_t calls, dyndesk::service::NetworkService& network,
              std::size_t serviceBytes) {
    int asked = 0;
    const bool declines = (calls & 0x80) != 0;
    const dyndesk::net::ChallengeHandler handler = [&](dyndesk::net::Authentication& a,
                                                       bool& handled) {
        ++asked;
        a = {"user", "pass"};
        handled = !declines;
    };
    dyndesk::watch::EchoEndpoint echo;
    echo.host = "localhost";
    echo.port = 1;
    echo.limits = SmallLimits();
    dyndesk::update::UpdateOptions options;
    options.limits = SmallLimits();
    const dyndesk::settings::ProviderSettings settings{"h", "user", "pass", "a", "b", "c", "d"};
    for (int i = 0; i <= (calls & 3); ++i) {
        asked = 0;
        std::string text;
        if ((calls >> (2 + i)) & 1) {
            text = network.MajServer("OVH", settings, "192.0.2.1",
                                     (calls & 0x40) != 0 ? handler : nullptr, options);
            Check(asked <= 1);
        } else {
            text = network.GetIp(echo);
        }
        Check(asked == 0 || (calls & 0x40) != 0);
        Check(text.size() <= serviceBytes + 200);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t before = OpenDescriptors();
    {
        const std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
        dyndesk::fuzz::PlayedPeers peers(script);
        dyndesk::service::NetworkService network(peers.TakeSpawner());
        largest = 0;
        watching = true;
        RunCalls(data[0], network, peers.serviceBytes());
        watching = false;
        Check(largest <= kMostOneAllocation);
    }
    Check(OpenDescriptors() == before);
    return 0;
}
