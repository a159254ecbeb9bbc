// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/network_service.h"

#include <poll.h>

#include <utility>

#include "service/call_ports.h"
#include "service/child_process.h"
#include "service/frame.h"
#include "service/messages.h"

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

// The service's first frame: what it applied. Empty when it holds its floor.
std::optional<std::string> ConfinementFailure(int channel) {
    const net::Deadline deadline{net::SteadyClock::now() + kConfinementReport, {}};
    const FrameRead first = ReadFrame(channel, &deadline);
    const std::optional<ConfinementNote> note =
        first.status == FrameRead::Status::Ok ? DecodeConfinement(first.payload) : std::nullopt;
    if (!note) return std::string(kServiceEnded);
    if (!note->floorHeld) return kNotConfined + note->why + ".";
    return std::nullopt;
}

}  // namespace

NetworkService::NetworkService(std::shared_ptr<Spawner> spawner) : spawner_(std::move(spawner)) {}

// Closing the channel ends the service (it reads the end of its channel); the spawner reaps it.
NetworkService::~NetworkService() = default;

std::string NetworkService::GetIp(const watch::EchoEndpoint& endpoint) {
    std::string error;
    if (!EnsureService(LookupPorts(endpoint), error)) return "GetIp: Error: " + error;
    const Outcome outcome =
        Call(lookup_, ServiceRole::Lookup, EncodeGetIp(endpoint), endpoint.limits.call, nullptr);
    return outcome.ok ? outcome.text : "GetIp: Error: " + outcome.text;
}

std::string NetworkService::MajServer(const std::string& provider,
                                      const settings::ProviderSettings& settings,
                                      const std::string& ip,
                                      const net::ChallengeHandler& onAuthorization,
                                      const update::UpdateOptions& options) {
    std::string error;
    ServiceHandle service =
        StartService(ServiceRole::Update, TrustPaths::FromEnvironment(),
                     UpdatePorts(settings.ServerName, options.defaultScheme), error);
    if (service.channel.get() < 0) return "MajServer: " + provider + "= Error: " + error;
    MajServerCall call{provider, settings, ip, options, static_cast<bool>(onAuthorization)};
    std::string request = EncodeMajServer(call);
    ClearSecret(call.settings.UserName);
    ClearSecret(call.settings.Password);
    const Outcome outcome =
        Call(service, ServiceRole::Update, request, options.limits.call, &onAuthorization);
    ClearSecret(request);
    Drop(service, ServiceRole::Update);
    return outcome.ok ? outcome.text : "MajServer: " + provider + "= Error: " + outcome.text;
}

bool NetworkService::EnsureService(const std::vector<std::uint16_t>& ports, std::string& error) {
    const TrustPaths trust = TrustPaths::FromEnvironment();
    if (Usable(lookup_) && trust == lookupTrust_ && ports == lookupPorts_) return true;
    Drop(lookup_, ServiceRole::Lookup);
    lookup_ = StartService(ServiceRole::Lookup, trust, ports, error);
    lookupTrust_ = trust;
    lookupPorts_ = ports;
    return lookup_.channel.get() >= 0;
}

ServiceHandle NetworkService::StartService(ServiceRole role, const TrustPaths& trust,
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
                                             const net::ChallengeHandler* onAuthorization) {
    const net::Deadline deadline{net::SteadyClock::now() + callLimit + kMargin, {}};
    if (!WriteFrame(service.channel.get(), request, &deadline)) {
        Drop(service, role);
        return {false, kServiceEnded};
    }
    for (;;) {
        const FrameRead reply = ReadFrame(service.channel.get(), &deadline);
        if (reply.status != FrameRead::Status::Ok) {
            Drop(service, role);
            return {false,
                    reply.status == FrameRead::Status::TimedOut ? kServiceSilent : kServiceEnded};
        }
        if (std::optional<std::string> text = DecodeResult(reply.payload)) return {true, *text};
        // Anything but a result is the update's one question for the credentials.
        const bool mayAsk = onAuthorization != nullptr && *onAuthorization &&
                            KindOf(reply.payload) == MessageKind::Challenge;
        ChallengeAnswer answer;
        if (mayAsk) (*onAuthorization)(answer.authentication, answer.handled);
        std::string frame = mayAsk ? EncodeAnswer(answer) : std::string();
        const bool answered = mayAsk && WriteFrame(service.channel.get(), frame, &deadline);
        ClearSecret(frame);
        ClearSecret(answer.authentication.username);
        ClearSecret(answer.authentication.password);
        if (!answered) {
            Drop(service, role);
            return {false, kServiceEnded};
        }
    }
}

}  // namespace dyndesk::service
