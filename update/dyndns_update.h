// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>

#include "platform/net/http_client.h"
#include "settings/provider_settings.h"

namespace dyndesk::update {

// Test seams; the program uses the defaults.
struct UpdateOptions {
    // Scheme used when ServerName names none ("https"; "http" lets tests reach a plain server).
    std::string defaultScheme = "https";
    net::Limits limits;
    // Carried on to the client (ClientOptions::connector): the fuzzers' in-memory server. Stays
    // in the process that runs the update; the network service never receives one.
    net::Connector connector{};
};

// Sends one provider's update, one GET per non-empty domain in order, and returns the result
// text: "MajServer: " + provider + "= " followed by the replies or what went wrong. Never throws.
// `onAuthorization` is the client's challenge handler, bound by the caller to these settings'
// credentials; without one, IdHTTPAuthorization below is bound to them.
std::string MajServer(const std::string& provider, const settings::ProviderSettings& settings,
                      const std::string& ip, const net::ChallengeHandler& onAuthorization = {},
                      const UpdateOptions& options = {});

// The challenge handler of an update: answers with the update's own credentials.
void IdHTTPAuthorization(const std::string& username, const std::string& password,
                         net::Authentication& authentication, bool& handled);

}  // namespace dyndesk::update
