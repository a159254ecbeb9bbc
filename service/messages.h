// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The messages on the window's two channels.
//
// With a service: the service first says what confinement it holds; the window then sends a
// call and waits; during an update the service may ask for the call's credentials once, and
// the window answers; the service ends the call with its result text.
//
// With the spawner: "Start" asks for a new service of a role (the one of that role before, if
// any, is killed first) and is answered by "Started" and, on success, the window's end of the
// new service's channel; "Stop" kills the service of a role and is answered by "Stopped".

#include <sys/types.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/net/http_client.h"
#include "service/trust_paths.h"
#include "settings/provider_settings.h"
#include "update/dyndns_update.h"
#include "watch/ip_lookup.h"

namespace dyndesk::service {

// A message's first byte, printable so that a dump of the channel reads.
enum class MessageKind : char {
    // window <-> service
    Confinement = 'F',  // service -> window: its first message, what it applied
    GetIp = 'I',        // window -> service: a lookup
    MajServer = 'M',    // window -> service: an update
    Challenge = 'C',    // service -> window: "credentials?" on the update's first 401
    Answer = 'A',       // window -> service: the challenge handler's answer
    Result = 'R',       // service -> window: the call's result text
    // window <-> spawner
    Start = 'S',    // window -> spawner: a new service
    Started = 'P',  // spawner -> window: its process id, then its channel
    Stop = 'K',     // window -> spawner: end the service of a role
    Stopped = 'k',  // spawner -> window: it has ended
};

// The kind of a message; nothing for an empty message or a first byte of no kind.
std::optional<MessageKind> KindOf(std::string_view message);

// What a service sends first: whether it holds the floor it may not serve without (no new
// privileges and its seccomp filter), and if not, why.
struct ConfinementNote {
    bool floorHeld = false;
    std::string why;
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

// The long-lived service that runs every lookup, or the one that runs a single update.
enum class ServiceRole : char { Lookup = 'L', Update = 'U' };

// What a new service is started with.
struct ServiceRequest {
    ServiceRole role = ServiceRole::Lookup;
    TrustPaths trust;
    // The TCP ports its calls may name.
    std::vector<std::uint16_t> connectPorts;
    std::optional<int> landlockAbiCeiling;
    bool seccompKillUnlisted = false;
};

// The spawner's reply to "Start": the service's process id, or -1 and why it could not be
// started.
struct StartedReply {
    pid_t pid = -1;
    std::string error;
};

std::string EncodeConfinement(const ConfinementNote& note);
std::string EncodeGetIp(const watch::EchoEndpoint& endpoint);
std::string EncodeMajServer(const MajServerCall& call);
std::string EncodeChallenge();
std::string EncodeAnswer(const ChallengeAnswer& answer);
std::string EncodeResult(std::string_view text);
std::string EncodeStart(const ServiceRequest& request);
std::string EncodeStarted(const StartedReply& started);
std::string EncodeStop(ServiceRole role);
std::string EncodeStopped();

// Each gives nothing (or false) for a message of another kind, cut short, out of range, or with
// bytes after its last field.
std::optional<ConfinementNote> DecodeConfinement(std::string_view message);
std::optional<watch::EchoEndpoint> DecodeGetIp(std::string_view message);
std::optional<MajServerCall> DecodeMajServer(std::string_view message);
bool IsChallenge(std::string_view message);
std::optional<ChallengeAnswer> DecodeAnswer(std::string_view message);
std::optional<std::string> DecodeResult(std::string_view message);
std::optional<ServiceRequest> DecodeStart(std::string_view message);
std::optional<StartedReply> DecodeStarted(std::string_view message);
std::optional<ServiceRole> DecodeStop(std::string_view message);
bool IsStopped(std::string_view message);

// --- the fields of each message, in their order
// --------------------------------------------------- One list for the writer and the reader alike
// (wire.h): `f` is a FieldWriter or a FieldReader, and `M` the type named, const when it is
// written. A field added here is sent and read back in the same place.

template <class M, class T>
concept Is = std::same_as<std::remove_const_t<M>, T>;

template <class F, Is<net::Limits> M>
bool FieldsOf(F& f, M& limits) {
    return f.Milliseconds(limits.connect) && f.Milliseconds(limits.exchange) &&
           f.Milliseconds(limits.call) && f.Number(limits.maxHeaderBytes) &&
           f.Number(limits.maxBodyBytes);
}

template <class F, Is<ConfinementNote> M>
bool FieldsOf(F& f, M& note) {
    return f.Flag(note.floorHeld) && f.Text(note.why);
}

template <class F, Is<watch::EchoEndpoint> M>
bool FieldsOf(F& f, M& endpoint) {
    return f.Text(endpoint.host) && f.Number(endpoint.port) && FieldsOf(f, endpoint.limits);
}

template <class F, Is<settings::ProviderSettings> M>
bool FieldsOf(F& f, M& s) {
    return f.Text(s.ServerName) && f.Text(s.UserName) && f.Text(s.Password) && f.Text(s.Domain1) &&
           f.Text(s.Domain2) && f.Text(s.Domain3) && f.Text(s.Domain4);
}

// The update's options but its connector, which stays in the process that runs the update.
template <class F, Is<MajServerCall> M>
bool FieldsOf(F& f, M& call) {
    return f.Text(call.provider) && FieldsOf(f, call.settings) && f.Text(call.ip) &&
           f.Text(call.options.defaultScheme) && f.Flag(call.hasHandler) &&
           FieldsOf(f, call.options.limits);
}

template <class F, Is<ChallengeAnswer> M>
bool FieldsOf(F& f, M& answer) {
    return f.Text(answer.authentication.username) && f.Text(answer.authentication.password) &&
           f.Flag(answer.handled);
}

template <class F, Is<TrustPaths> M>
bool FieldsOf(F& f, M& trust) {
    return f.Optional(trust.certFile) && f.Optional(trust.certDir);
}

template <class F, Is<ServiceRequest> M>
bool FieldsOf(F& f, M& request) {
    return f.OneOf(request.role, {ServiceRole::Lookup, ServiceRole::Update}) &&
           FieldsOf(f, request.trust) && f.Ports(request.connectPorts) &&
           f.Optional(request.landlockAbiCeiling) && f.Flag(request.seccompKillUnlisted);
}

template <class F, Is<StartedReply> M>
bool FieldsOf(F& f, M& started) {
    return f.Number(started.pid) && f.Text(started.error);
}

}  // namespace dyndesk::service
