// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/network_service.h"

#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/net/charset.h"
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

}  // namespace

NetworkService::NetworkService(std::shared_ptr<Spawner> spawner) : spawner_(std::move(spawner)) {}

// Closing the channel ends the service (it reads the end of its channel); the spawner reaps it.
NetworkService::~NetworkService() = default;

std::string NetworkService::GetIp(const watch::EchoEndpoint& endpoint) {
    const std::string request = EncodeGetIp(endpoint);
    const Outcome outcome = Call(request, endpoint.limits.call,
                                 MaxResultBytes(endpoint.limits, 1, request.size()), nullptr);
    return outcome.ok ? outcome.text : "GetIp: Error: " + outcome.text;
}

std::string NetworkService::MajServer(const std::string& provider,
                                      const settings::ProviderSettings& settings,
                                      const std::string& ip,
                                      const net::ChallengeHandler& onAuthorization,
                                      const update::UpdateOptions& options) {
    const MajServerCall call{provider, settings, ip, options, static_cast<bool>(onAuthorization)};
    const std::string request = EncodeMajServer(call);
    const Outcome outcome =
        Call(request, options.limits.call,
             MaxResultBytes(options.limits, kUpdateReplies, request.size()), &onAuthorization);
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
                                             std::size_t maxResultBytes,
                                             const net::ChallengeHandler* onAuthorization) {
    std::string error;
    if (!Connect(error)) return {false, error};
    const net::Deadline deadline{net::SteadyClock::now() + callLimit + kMargin, {}};
    const char* failure = nullptr;
    if (!WriteFrame(channel_.get(), request, &deadline)) failure = WriteFailure(deadline);
    // The update's one question for its credentials may come before the result; anything else,
    // a second question included, breaks the call.
    bool mayAsk = onAuthorization != nullptr && *onAuthorization;
    while (failure == nullptr) {
        const FrameRead reply = ReadFrame(channel_.get(), &deadline, maxResultBytes);
        if (reply.status != FrameRead::Status::Ok) {
            failure = ReadFailure(reply.status);
        } else if (std::optional<std::string> text = DecodeResult(reply.payload)) {
            return {true, *std::move(text)};
        } else if (!mayAsk || reply.payload != EncodeChallenge()) {
            failure = kServiceBroken;
        } else {
            mayAsk = false;
            ChallengeAnswer answer;
            (*onAuthorization)(answer.authentication, answer.handled);
            if (!WriteFrame(channel_.get(), EncodeAnswer(answer), &deadline))
                failure = WriteFailure(deadline);
        }
    }
    Drop();
    return {false, failure};
}

}  // namespace dyndesk::service
