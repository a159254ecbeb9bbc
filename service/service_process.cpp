// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/service_process.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/confine/confine.h"
#include "service/frame.h"
#include "service/messages.h"

namespace dyndesk::service {
namespace {

void DieWithParent(pid_t parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(0);
}

// The update's challenge handler: asks the window over the channel and waits for its answer.
// A window that does not answer leaves the challenge unhandled.
net::ChallengeHandler AskTheWindow(int channel) {
    return [channel](net::Authentication& authentication, bool& handled) {
        handled = false;
        if (!WriteFrame(channel, EncodeChallenge())) return;
        const FrameRead reply = ReadFrame(channel);
        if (reply.status != FrameRead::Status::Ok) return;
        if (const std::optional<ChallengeAnswer> answer = DecodeAnswer(reply.payload)) {
            authentication = answer->authentication;
            handled = answer->handled;
        }
    };
}

// The result text of one call, or nothing for a message that is no call.
std::optional<std::string> Run(int channel, const std::string& request) {
    switch (KindOf(request).value_or(MessageKind::Result)) {
        case MessageKind::GetIp: {
            const std::optional<watch::EchoEndpoint> endpoint = DecodeGetIp(request);
            if (!endpoint) return std::nullopt;
            return watch::GetIp(*endpoint);
        }
        case MessageKind::MajServer: {
            const std::optional<MajServerCall> call = DecodeMajServer(request);
            if (!call) return std::nullopt;
            const net::ChallengeHandler handler =
                call->hasHandler ? AskTheWindow(channel) : net::ChallengeHandler{};
            return update::MajServer(call->provider, call->settings, call->ip, handler,
                                     call->options);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

void RunService(platform::UniqueFd channel, pid_t spawner, const TrustPaths& trust,
                const SpawnerOptions& options) {
    DieWithParent(spawner);
    trust.Export();
    confine::Policy policy;
    policy.channelFd = channel.get();
    policy.keepStderr = true;
    policy.landlockAbiCeiling = options.landlockAbiCeiling;
    policy.killUnlisted = options.seccompKillUnlisted;
    // Apply writes its status line on standard error itself, before the file-size limit.
    static_cast<void>(confine::Apply(policy));
    if (options.afterConfinement) options.afterConfinement(channel.get());
    for (;;) {
        const FrameRead request = ReadFrame(channel.get());
        if (request.status != FrameRead::Status::Ok) break;
        const std::optional<std::string> result = Run(channel.get(), request.payload);
        if (!result || !WriteFrame(channel.get(), EncodeResult(*result))) break;
        // A call leaves its replies, its TLS session and its lookup freed in the heap; give the
        // pages back, so that the service between two ticks holds its long-lived state alone.
        ::malloc_trim(0);
    }
    ::_exit(0);
}

}  // namespace dyndesk::service
