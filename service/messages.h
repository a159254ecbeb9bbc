// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The messages between the window and its network service. The window sends a call and waits;
// during an update the service may ask for the call's credentials once, and the window answers;
// the service ends the call with its result text.

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http_client.h"
#include "settings/provider_settings.h"
#include "update/dyndns_update.h"
#include "watch/ip_lookup.h"

namespace dyndesk::service {

enum class MessageKind : char {
    GetIp = 'I',        // window -> service: a lookup
    MajServer = 'M',    // window -> service: an update
    Challenge = 'C',    // service -> window: "credentials?" on the update's first 401
    Answer = 'A',       // window -> service: the challenge handler's answer
    Result = 'R',       // service -> window: the call's result text
    Confinement = 'F',  // service -> window: its first message, what it applied
};

// One update as the window hands it over. `hasHandler` false: the window gave no challenge
// handler, and the update binds its own to these settings' credentials.
struct MajServerCall {
    std::string provider;
    settings::ProviderSettings settings;
    std::string ip;
    update::UpdateOptions options;
    bool hasHandler = false;
};

struct ChallengeAnswer {
    net::Authentication authentication;
    bool handled = false;
};

// What a service sends first: whether it holds the floor it may not serve without (no new
// privileges and its seccomp filter), and if not, why.
struct ConfinementNote {
    bool floorHeld = false;
    std::string why;
};

std::optional<MessageKind> KindOf(std::string_view message);

std::string EncodeGetIp(const watch::EchoEndpoint& endpoint);
std::string EncodeMajServer(const MajServerCall& call);
std::string EncodeChallenge();
std::string EncodeAnswer(const ChallengeAnswer& answer);
std::string EncodeResult(std::string_view text);
std::string EncodeConfinement(const ConfinementNote& note);

// Each gives nothing for a message of another kind or of a shape not its own.
std::optional<watch::EchoEndpoint> DecodeGetIp(std::string_view message);
std::optional<MajServerCall> DecodeMajServer(std::string_view message);
std::optional<ChallengeAnswer> DecodeAnswer(std::string_view message);
std::optional<std::string> DecodeResult(std::string_view message);
std::optional<ConfinementNote> DecodeConfinement(std::string_view message);

}  // namespace dyndesk::service
