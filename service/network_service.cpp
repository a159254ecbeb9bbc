// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/network_service.h"

#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/net/charset.h"
#include "service/call_ports.h"
#include "service/child_process.h"
#include "service/messages.h"
#include "service/wire.h"

namespace dyndesk::service {
namespace {

// Between two calls a service sends nothing and runs on: one whose process ended (its pidfd is
// readable), or that sent a frame outside a call, is not used again.
bool Usable(const ServiceHandle& service) {
    if (service.channel.get() < 0) return false;
    pollfd watched[2] = {{service.channel.get(), POLLIN, 0}, {service.ended.get(), POLLIN, 0}};
    return ::poll(watched, 2, 0) == 0;
}

// Forking and confining a service take milliseconds; one that does not say what it applied in
// this time is taken as gone.
constexpr std::chrono::seconds kConfinementReport{10};
// The longest confinement note the window takes: a flag and the texts of what failed.
constexpr std::size_t kMaxConfinementNoteBytes = 4096;

// The service's first frame: what it applied. Empty when it holds its floor.
std::optional<std::string> ConfinementFailure(int channel) {
    const net::Deadline deadline{net::SteadyClock::now() + kConfinementReport, {}};
    const FrameRead first = ReadFrame(channel, &deadline, kMaxConfinementNoteBytes);
    const std::optional<ConfinementNote> note =
        first.status == FrameRead::Status::Ok ? DecodeConfinement(first.payload) : std::nullopt;
    if (!note) return std::string(kServiceEnded);
    if (!note->floorHeld) return kNotConfined + note->why + ".";
    return std::nullopt;
}

// An update sends one request for each of the settings' four domains.
constexpr std::size_t kUpdateReplies = 4;

// Room in a result for the texts of one failure beside what a reply gave: a message of the
// network layer, with an OpenSSL error queue or a header value it names.
constexpr std::size_t kFailureTextBytes = std::size_t{16} * 1024;

// The longest result message that a call's own limits allow: for each reply, its body and
// one header value decoded (a reply's bytes can grow by net::kMaxDecodedBytesPerByte), with
// room for a failure text; and the call's request, whose texts a result may name again (the
// provider, a host). A service that sends more is broken, and nothing of it is read.
std::size_t MaxResultBytes(const net::Limits& limits, std::size_t replies,
                           std::size_t requestBytes) {
    const std::size_t body = std::min(limits.maxBodyBytes, kMaxFrameBytes);
    const std::size_t header = std::min(limits.maxHeaderBytes, kMaxFrameBytes);
    const std::size_t reply = (body + header) * net::kMaxDecodedBytesPerByte + kFailureTextBytes;
    return replies * reply + requestBytes + EncodeResult("").size();
}

// What a call says when a write to its service failed: the deadline ran out while the service
// read nothing, or the service is gone.
const char* WriteFailure(const net::Deadline& deadline) {
    return net::SteadyClock::now() >= deadline.at ? kServiceSilent : kServiceEnded;
}

const char* ReadFailure(FrameRead::Status status) {
    switch (status) {
        case FrameRead::Status::TimedOut:
            return kServiceSilent;
        case FrameRead::Status::TooLong:
            return kServiceBroken;
        default:
            return kServiceEnded;
    }
}

// Answers the update's one question for its credentials; false when the answer could not be
// written. The buffers that held the credentials are cleared.
bool Answer(int channel, const net::ChallengeHandler& onAuthorization,
            const net::Deadline& deadline) {
    ChallengeAnswer answer;
    onAuthorization(answer.authentication, answer.handled);
    std::string frame = EncodeAnswer(answer);
    const bool answered = WriteFrame(channel, frame, &deadline);
    ClearSecret(frame);
    ClearSecret(answer.authentication.username);
    ClearSecret(answer.authentication.password);
    return answered;
}

}  // namespace

NetworkService::NetworkService(std::shared_ptr<Spawner> spawner) : spawner_(std::move(spawner)) {}

// Closing the channel ends the service (it reads the end of its channel); the spawner reaps it.
NetworkService::~NetworkService() = default;

std::string NetworkService::GetIp(const watch::EchoEndpoint& endpoint) {
    std::string error;
    if (!EnsureService(LookupPorts(endpoint), error)) return "GetIp: Error: " + error;
    const std::string request = EncodeGetIp(endpoint);
    const Outcome outcome = Call(lookup_, ServiceRole::Lookup, request, endpoint.limits.call,
                                 MaxResultBytes(endpoint.limits, 1, request.size()), nullptr);
    // A lookup that failed may have failed on what its service can no longer read: a resolv.conf
    // or trust bundle written anew by rename is another file than the one its ruleset grants.
    // The next lookup goes to a new service, confined over the paths as they are then.
    if (outcome.ok && outcome.text.starts_with(watch::kLookupFailed))
        Drop(lookup_, ServiceRole::Lookup);
    return outcome.ok ? outcome.text : "GetIp: Error: " + outcome.text;
}

std::string NetworkService::MajServer(const std::string& provider,
                                      const settings::ProviderSettings& settings,
                                      const std::string& ip,
                                      const net::ChallengeHandler& onAuthorization,
                                      const update::UpdateOptions& options) {
    std::string error;
    ServiceHandle service =
        StartConfined(ServiceRole::Update, TrustPaths::FromEnvironment(),
                      UpdatePorts(settings.ServerName, options.defaultScheme), error);
    if (service.channel.get() < 0) return "MajServer: " + provider + "= Error: " + error;
    MajServerCall call{provider, settings, ip, options, static_cast<bool>(onAuthorization)};
    std::string request = EncodeMajServer(call);
    ClearSecret(call.settings.UserName);
    ClearSecret(call.settings.Password);
    const Outcome outcome =
        Call(service, ServiceRole::Update, request, options.limits.call,
             MaxResultBytes(options.limits, kUpdateReplies, request.size()), &onAuthorization);
    ClearSecret(request);
    Drop(service, ServiceRole::Update);
    return outcome.ok ? outcome.text : "MajServer: " + provider + "= Error: " + outcome.text;
}

bool NetworkService::EnsureService(const std::vector<std::uint16_t>& ports, std::string& error) {
    const TrustPaths trust = TrustPaths::FromEnvironment();
    if (Usable(lookup_) && trust == lookupTrust_ && ports == lookupPorts_) return true;
    Drop(lookup_, ServiceRole::Lookup);
    lookup_ = StartConfined(ServiceRole::Lookup, trust, ports, error);
    lookupTrust_ = trust;
    lookupPorts_ = ports;
    return lookup_.channel.get() >= 0;
}

ServiceHandle NetworkService::StartConfined(ServiceRole role, const TrustPaths& trust,
                                            const std::vector<std::uint16_t>& ports,
                                            std::string& error) {
    if (!spawner_) {
        error = kNoSpawner;
        return {};
    }
    ServiceHandle service = spawner_->StartService(role, trust, ports);
    // A spawner that was killed takes its services along; a new one takes its place.
    if (service.channel.get() < 0 && spawner_->Respawn())
        service = spawner_->StartService(role, trust, ports);
    if (service.channel.get() < 0) {
        error = service.error;
        return service;
    }
    if (std::optional<std::string> failure = ConfinementFailure(service.channel.get())) {
        error = std::move(*failure);
        Drop(service, role);
    }
    return service;
}

void NetworkService::Drop(ServiceHandle& service, ServiceRole role) {
    if (service.channel.get() < 0) return;
    service.channel.Reset();
    service.ended.Reset();
    if (spawner_) spawner_->StopService(role);
}

NetworkService::Outcome NetworkService::Call(ServiceHandle& service, ServiceRole role,
                                             const std::string& request,
                                             std::chrono::milliseconds callLimit,
                                             std::size_t maxResultBytes,
                                             const net::ChallengeHandler* onAuthorization) {
    const net::Deadline deadline{net::SteadyClock::now() + callLimit + kMargin, {}};
    const char* failure = nullptr;
    if (!WriteFrame(service.channel.get(), request, &deadline)) failure = WriteFailure(deadline);
    // The update's one question for its credentials may come before the result; anything else,
    // a second question included, breaks the call.
    bool mayAsk = onAuthorization != nullptr && *onAuthorization;
    while (failure == nullptr) {
        const FrameRead reply = ReadFrame(service.channel.get(), &deadline, maxResultBytes);
        if (reply.status != FrameRead::Status::Ok) {
            failure = ReadFailure(reply.status);
        } else if (std::optional<std::string> text = DecodeResult(reply.payload)) {
            return {true, *std::move(text)};
        } else if (!mayAsk || !IsChallenge(reply.payload)) {
            failure = kServiceBroken;
        } else {
            mayAsk = false;
            if (!Answer(service.channel.get(), *onAuthorization, deadline))
                failure = WriteFailure(deadline);
        }
    }
    Drop(service, role);
    return {false, failure};
}

}  // namespace dyndesk::service
