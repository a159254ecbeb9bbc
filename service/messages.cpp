// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/messages.h"

#include <chrono>

#include "service/fields.h"

namespace dyndesk::service {
namespace {

char Byte(MessageKind kind) {
    return static_cast<char>(kind);
}

void WriteLimits(FieldWriter& out, const net::Limits& limits) {
    out.Number(static_cast<std::uint64_t>(limits.connect.count()))
        .Number(static_cast<std::uint64_t>(limits.exchange.count()))
        .Number(static_cast<std::uint64_t>(limits.call.count()))
        .Number(limits.maxHeaderBytes)
        .Number(limits.maxBodyBytes);
}

bool ReadMilliseconds(FieldReader& in, std::chrono::milliseconds& value) {
    std::uint64_t n = 0;
    if (!in.Number(n)) return false;
    value = std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(n));
    return true;
}

bool ReadSize(FieldReader& in, std::size_t& value) {
    std::uint64_t n = 0;
    if (!in.Number(n)) return false;
    value = static_cast<std::size_t>(n);
    return true;
}

bool ReadLimits(FieldReader& in, net::Limits& limits) {
    return ReadMilliseconds(in, limits.connect) && ReadMilliseconds(in, limits.exchange) &&
           ReadMilliseconds(in, limits.call) && ReadSize(in, limits.maxHeaderBytes) &&
           ReadSize(in, limits.maxBodyBytes);
}

// The reader of a message of that kind, failed for any other.
FieldReader Open(std::string_view message, MessageKind kind) {
    FieldReader in(message);
    if (in.kind() != Byte(kind)) in = FieldReader(std::string_view{});
    return in;
}

}  // namespace

std::optional<MessageKind> KindOf(std::string_view message) {
    if (message.empty()) return std::nullopt;
    switch (message.front()) {
        case 'I':
            return MessageKind::GetIp;
        case 'M':
            return MessageKind::MajServer;
        case 'C':
            return MessageKind::Challenge;
        case 'A':
            return MessageKind::Answer;
        case 'R':
            return MessageKind::Result;
        case 'F':
            return MessageKind::Confinement;
        default:
            return std::nullopt;
    }
}

std::string EncodeGetIp(const watch::EchoEndpoint& endpoint) {
    FieldWriter out(Byte(MessageKind::GetIp));
    out.Text(endpoint.host).Number(endpoint.port);
    WriteLimits(out, endpoint.limits);
    return out.bytes();
}

std::string EncodeMajServer(const MajServerCall& call) {
    FieldWriter out(Byte(MessageKind::MajServer));
    const settings::ProviderSettings& s = call.settings;
    out.Text(call.provider);
    for (const std::string* value :
         {&s.ServerName, &s.UserName, &s.Password, &s.Domain1, &s.Domain2, &s.Domain3, &s.Domain4})
        out.Text(*value);
    out.Text(call.ip).Text(call.options.defaultScheme).Number(call.hasHandler ? 1 : 0);
    WriteLimits(out, call.options.limits);
    return out.bytes();
}

std::string EncodeChallenge() {
    return FieldWriter(Byte(MessageKind::Challenge)).bytes();
}

std::string EncodeAnswer(const ChallengeAnswer& answer) {
    FieldWriter out(Byte(MessageKind::Answer));
    out.Text(answer.authentication.username)
        .Text(answer.authentication.password)
        .Number(answer.handled ? 1 : 0);
    return out.bytes();
}

std::string EncodeResult(std::string_view text) {
    FieldWriter out(Byte(MessageKind::Result));
    out.Text(text);
    return out.bytes();
}

std::string EncodeConfinement(const ConfinementNote& note) {
    FieldWriter out(Byte(MessageKind::Confinement));
    out.Number(note.floorHeld ? 1 : 0).Text(note.why);
    return out.bytes();
}

std::optional<watch::EchoEndpoint> DecodeGetIp(std::string_view message) {
    FieldReader in = Open(message, MessageKind::GetIp);
    watch::EchoEndpoint endpoint;
    std::uint64_t port = 0;
    if (!in.Text(endpoint.host) || !in.Number(port) || port > 65535) return std::nullopt;
    endpoint.port = static_cast<std::uint16_t>(port);
    if (!ReadLimits(in, endpoint.limits) || !in.Done()) return std::nullopt;
    return endpoint;
}

std::optional<MajServerCall> DecodeMajServer(std::string_view message) {
    FieldReader in = Open(message, MessageKind::MajServer);
    MajServerCall call;
    settings::ProviderSettings& s = call.settings;
    in.Text(call.provider);
    for (std::string* value :
         {&s.ServerName, &s.UserName, &s.Password, &s.Domain1, &s.Domain2, &s.Domain3, &s.Domain4})
        in.Text(*value);
    std::uint64_t hasHandler = 0;
    in.Text(call.ip);
    in.Text(call.options.defaultScheme);
    in.Number(hasHandler);
    if (!ReadLimits(in, call.options.limits) || !in.Done()) return std::nullopt;
    call.hasHandler = hasHandler != 0;
    return call;
}

std::optional<ChallengeAnswer> DecodeAnswer(std::string_view message) {
    FieldReader in = Open(message, MessageKind::Answer);
    ChallengeAnswer answer;
    std::uint64_t handled = 0;
    in.Text(answer.authentication.username);
    in.Text(answer.authentication.password);
    in.Number(handled);
    if (!in.Done()) return std::nullopt;
    answer.handled = handled != 0;
    return answer;
}

std::optional<std::string> DecodeResult(std::string_view message) {
    FieldReader in = Open(message, MessageKind::Result);
    std::string text;
    if (!in.Text(text) || !in.Done()) return std::nullopt;
    return text;
}

std::optional<ConfinementNote> DecodeConfinement(std::string_view message) {
    FieldReader in = Open(message, MessageKind::Confinement);
    ConfinementNote note;
    std::uint64_t held = 0;
    if (!in.Number(held) || !in.Text(note.why) || !in.Done()) return std::nullopt;
    note.floorHeld = held != 0;
    return note;
}

}  // namespace dyndesk::service
