// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/service_process.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/confine/confine.h"
#include "service/child_process.h"
#include "service/messages.h"
#include "service/wire.h"

namespace dyndesk::service {
namespace {

// The update's challenge handler: asks the window over the channel and waits for its answer.
// A window that does not answer leaves the challenge unhandled.
net::ChallengeHandler AskTheWindow(int channel) {
    return [channel](net::Authentication& authentication, bool& handled) {
        handled = false;
        if (!WriteFrame(channel, EncodeChallenge())) return;
        FrameRead reply = ReadFrame(channel);
        if (reply.status != FrameRead::Status::Ok) return;
        if (std::optional<ChallengeAnswer> answer = DecodeAnswer(reply.payload)) {
            authentication = answer->authentication;
            handled = answer->handled;
            ClearSecret(answer->authentication.username);
            ClearSecret(answer->authentication.password);
        }
        ClearSecret(reply.payload);
    };
}

std::optional<std::string> Lookup(const std::string& request) {
    const std::optional<watch::EchoEndpoint> endpoint = DecodeGetIp(request);
    if (!endpoint) return std::nullopt;
    return watch::GetIp(*endpoint);
}

std::optional<std::string> Update(int channel, const std::string& request) {
    std::optional<MajServerCall> call = DecodeMajServer(request);
    if (!call) return std::nullopt;
    const net::ChallengeHandler handler =
        call->hasHandler ? AskTheWindow(channel) : net::ChallengeHandler{};
    std::string text =
        update::MajServer(call->provider, call->settings, call->ip, handler, call->options);
    ClearSecret(call->settings.UserName);
    ClearSecret(call->settings.Password);
    return text;
}

// Why a service without its floor serves nothing.
std::string MissingFloor(const confine::Report& report) {
    std::string why =
        !report.noNewPrivs ? "no-new-privs was refused" : "the seccomp filter was not loaded";
    if (!report.failure.empty()) why += " (" + report.failure + ")";
    return why;
}

// Confines this process for its role and sends the window what it applied; false when the
// floor does not hold.
bool Confine(int channel, const ServiceRequest& request, const SpawnerOptions& options,
             const confine::Prepared* prepared) {
    confine::Policy policy;
    policy.process = confine::Process::Service;
    policy.channelFd = channel;
    policy.keepStderr = true;
    policy.landlockAbiCeiling = request.landlockAbiCeiling;
    policy.connectPorts = request.connectPorts;
    policy.killUnlisted = request.seccompKillUnlisted;
    policy.prepared = prepared;
    // Apply writes its status line on standard error itself, before the file-size limit.
    confine::Report report = confine::Apply(policy);
    if (options.onReport) options.onReport(report);
    const bool held = report.FloorHeld();
    const bool sent =
        WriteFrame(channel, EncodeConfinement({held, held ? std::string() : MissingFloor(report)}));
    return sent && held;
}

}  // namespace

void RunService(platform::UniqueFd channel, pid_t spawner, const ServiceRequest& request,
                const SpawnerOptions& options, const confine::Prepared* prepared) {
    DieWithParent(spawner);
    // No controlling terminal: nothing it is made to do reaches the user's shell or job.
    ::setsid();
    // Its whole environment: the trust paths that the window has, unset where the window's are.
    request.trust.ExportAlone();
    if (!Confine(channel.get(), request, options, prepared)) ::_exit(0);
    if (options.afterConfinement) options.afterConfinement(channel.get());
    const MessageKind served =
        request.role == ServiceRole::Lookup ? MessageKind::GetIp : MessageKind::MajServer;
    for (;;) {
        FrameRead call = ReadFrame(channel.get());
        if (call.status != FrameRead::Status::Ok || KindOf(call.payload) != served) break;
        const std::optional<std::string> result = served == MessageKind::GetIp
                                                      ? Lookup(call.payload)
                                                      : Update(channel.get(), call.payload);
        ClearSecret(call.payload);
        if (!result || !WriteFrame(channel.get(), EncodeResult(*result))) break;
        if (served == MessageKind::MajServer) break;  // one update per service
        // A lookup leaves its replies, its TLS session and its resolution freed in the heap; give
        // the pages back, so that the service between two ticks holds its long-lived state alone.
        ::malloc_trim(0);
    }
    ::_exit(0);
}

}  // namespace dyndesk::service
