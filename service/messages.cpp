// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/messages.h"

#include "service/wire.h"

namespace dyndesk::service {
namespace {

// KindOf recognises a first byte only if its kind is in this list, so a new MessageKind must be
// added here as well.
constexpr MessageKind kKinds[] = {
    MessageKind::Confinement, MessageKind::GetIp,   MessageKind::MajServer, MessageKind::Challenge,
    MessageKind::Answer,      MessageKind::Result,  MessageKind::Start,     MessageKind::Started,
    MessageKind::Stop,        MessageKind::Stopped,
};

// The messages of a single field, and those of none but their kind.
struct ResultText {
    std::string text;
};
struct StopRole {
    ServiceRole role = ServiceRole::Lookup;
};
struct KindAlone {};

// A result carries a single text field.
template <class F, Is<ResultText> M>
bool FieldsOf(F& f, M& result) {
    return f.Text(result.text);
}

template <class F, Is<StopRole> M>
bool FieldsOf(F& f, M& stop) {
    // The role must be one of the two listed values.
    return f.OneOf(stop.role, {ServiceRole::Lookup, ServiceRole::Update});
}

// These messages have no fields after the kind byte, so encoding them gives that one byte.
template <class F, Is<KindAlone> M>
bool FieldsOf(F& /*f*/, M& /*nothing*/) {
    return true;
}

// The writer starts with the kind byte, and FieldsOf appends the fields in their listed order. The
// bool that FieldsOf returns is not checked here.
template <class M>
std::string Encode(MessageKind kind, const M& message) {
    FieldWriter out(static_cast<char>(kind));
    FieldsOf(out, message);
    return out.bytes();
}

// The message starts default-built and is filled field by field. It is rejected when any field
// fails or when bytes remain after the last one, so a valid message with one extra byte gives
// nothing.
template <class M>
std::optional<M> Decode(MessageKind kind, std::string_view bytes) {
    FieldReader in(bytes, static_cast<char>(kind));
    M message{};
    if (!FieldsOf(in, message) || !in.Done()) return std::nullopt;
    return message;
}

}  // namespace

// An empty message gives nothing before the scan, and so does a first byte that matches no kind in
// kKinds.
std::optional<MessageKind> KindOf(std::string_view message) {
    if (message.empty()) return std::nullopt;
    for (const MessageKind kind : kKinds) {
        if (message.front() == static_cast<char>(kind)) return kind;
    }
    return std::nullopt;
}

std::string EncodeConfinement(const ConfinementNote& note) {
    return Encode(MessageKind::Confinement, note);
}

std::string EncodeGetIp(const watch::EchoEndpoint& endpoint) {
    return Encode(MessageKind::GetIp, endpoint);
}

std::string EncodeMajServer(const MajServerCall& call) {
    return Encode(MessageKind::MajServer, call);
}

std::string EncodeChallenge() {
    return Encode(MessageKind::Challenge, KindAlone{});
}

std::string EncodeAnswer(const ChallengeAnswer& answer) {
    return Encode(MessageKind::Answer, answer);
}

// The text is copied into a ResultText so that it passes through the same field list as the
// decoder.
std::string EncodeResult(std::string_view text) {
    return Encode(MessageKind::Result, ResultText{std::string(text)});
}

std::string EncodeStart(const ServiceRequest& request) {
    return Encode(MessageKind::Start, request);
}

std::string EncodeStarted(const StartedReply& started) {
    return Encode(MessageKind::Started, started);
}

std::string EncodeStop(ServiceRole role) {
    return Encode(MessageKind::Stop, StopRole{role});
}

std::string EncodeStopped() {
    return Encode(MessageKind::Stopped, KindAlone{});
}

std::optional<ConfinementNote> DecodeConfinement(std::string_view message) {
    return Decode<ConfinementNote>(MessageKind::Confinement, message);
}

std::optional<watch::EchoEndpoint> DecodeGetIp(std::string_view message) {
    return Decode<watch::EchoEndpoint>(MessageKind::GetIp, message);
}

std::optional<MajServerCall> DecodeMajServer(std::string_view message) {
    return Decode<MajServerCall>(MessageKind::MajServer, message);
}

// True only when a field-less decode succeeds, which rejects any bytes after the kind.
bool IsChallenge(std::string_view message) {
    return Decode<KindAlone>(MessageKind::Challenge, message).has_value();
}

std::optional<ChallengeAnswer> DecodeAnswer(std::string_view message) {
    return Decode<ChallengeAnswer>(MessageKind::Answer, message);
}

std::optional<std::string> DecodeResult(std::string_view message) {
    std::optional<ResultText> result = Decode<ResultText>(MessageKind::Result, message);
    if (!result) return std::nullopt;
    // The decoded text is moved out, not copied.
    return std::move(result->text);
}

std::optional<ServiceRequest> DecodeStart(std::string_view message) {
    return Decode<ServiceRequest>(MessageKind::Start, message);
}

std::optional<StartedReply> DecodeStarted(std::string_view message) {
    return Decode<StartedReply>(MessageKind::Started, message);
}

// The one-field wrapper is unpacked to the role itself.
std::optional<ServiceRole> DecodeStop(std::string_view message) {
    const std::optional<StopRole> stop = Decode<StopRole>(MessageKind::Stop, message);
    if (!stop) return std::nullopt;
    return stop->role;
}

// Like IsChallenge, this takes only the kind byte and rejects anything after it.
bool IsStopped(std::string_view message) {
    return Decode<KindAlone>(MessageKind::Stopped, message).has_value();
}

}  // namespace dyndesk::service
