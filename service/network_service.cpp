// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/network_service.h"

#include <poll.h>

#include <utility>

#include "service/frame.h"
#include "service/messages.h"

namespace dyndesk::service {
namespace {

// Between two calls the service sends nothing: a channel that reads as ready then has seen its
// service end (killed, or gone with its spawner), and the call goes to a new one instead.
bool Ended(int channel) {
    pollfd watched{channel, POLLIN, 0};
    return ::poll(&watched, 1, 0) != 0;
}

}  // namespace

NetworkService::NetworkService(std::shared_ptr<Spawner> spawner) : spawner_(std::move(spawner)) {}

// Closing the channel ends the service (it reads the end of its channel); the spawner reaps it.
NetworkService::~NetworkService() = default;

std::string NetworkService::GetIp(const watch::EchoEndpoint& endpoint) {
    const Outcome outcome = Call(EncodeGetIp(endpoint), endpoint.limits.call, nullptr);
    return outcome.ok ? outcome.text : "GetIp: Error: " + outcome.text;
}

std::string NetworkService::MajServer(const std::string& provider,
                                      const settings::ProviderSettings& settings,
                                      const std::string& ip,
                                      const net::ChallengeHandler& onAuthorization,
                                      const update::UpdateOptions& options) {
    const MajServerCall call{provider, settings, ip, options, static_cast<bool>(onAuthorization)};
    const Outcome outcome = Call(EncodeMajServer(call), options.limits.call, &onAuthorization);
    return outcome.ok ? outcome.text : "MajServer: " + provider + "= Error: " + outcome.text;
}

bool NetworkService::Connect(std::string& error) {
    const TrustPaths trust = TrustPaths::FromEnvironment();
    if (channel_.get() >= 0 && trust == trust_ && !Ended(channel_.get())) return true;
    Drop();
    if (!spawner_) {
        error = kNoSpawner;
        return false;
    }
    Spawner::Service service = spawner_->StartService(trust);
    // A spawner that was killed takes its service along; a new one takes its place.
    if (service.channel.get() < 0 && spawner_->Respawn()) service = spawner_->StartService(trust);
    if (service.channel.get() < 0) {
        error = service.error;
        return false;
    }
    channel_ = std::move(service.channel);
    trust_ = trust;
    return true;
}

// Ends the current service for good: the spawner kills and reaps it before this returns.
void NetworkService::Drop() {
    if (channel_.get() < 0) return;
    channel_.Reset();
    if (spawner_) spawner_->StopService();
}

NetworkService::Outcome NetworkService::Call(const std::string& request,
                                             std::chrono::milliseconds callLimit,
                                             const net::ChallengeHandler* onAuthorization) {
    std::string error;
    if (!Connect(error)) return {false, error};
    const net::Deadline deadline{net::SteadyClock::now() + callLimit + kMargin, {}};
    if (!WriteFrame(channel_.get(), request, &deadline)) {
        Drop();
        return {false, kServiceEnded};
    }
    for (;;) {
        const FrameRead reply = ReadFrame(channel_.get(), &deadline);
        if (reply.status != FrameRead::Status::Ok) {
            Drop();
            return {false,
                    reply.status == FrameRead::Status::TimedOut ? kServiceSilent : kServiceEnded};
        }
        if (std::optional<std::string> text = DecodeResult(reply.payload)) return {true, *text};
        // Anything but a result is the update's one question for the credentials.
        const bool mayAsk = onAuthorization != nullptr && *onAuthorization &&
                            KindOf(reply.payload) == MessageKind::Challenge;
        ChallengeAnswer answer;
        if (mayAsk) (*onAuthorization)(answer.authentication, answer.handled);
        if (!mayAsk || !WriteFrame(channel_.get(), EncodeAnswer(answer), &deadline)) {
            Drop();
            return {false, kServiceEnded};
        }
    }
}

}  // namespace dyndesk::service
