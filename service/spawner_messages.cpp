// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/spawner_messages.h"

#include "service/fields.h"

namespace dyndesk::service {
namespace {

char Byte(SpawnerKind kind) {
    return static_cast<char>(kind);
}

void WriteOptional(FieldWriter& out, const std::optional<std::string>& value) {
    out.Number(value ? 1 : 0).Text(value.value_or(""));
}

bool ReadOptional(FieldReader& in, std::optional<std::string>& value) {
    std::uint64_t present = 0;
    std::string text;
    if (!in.Number(present) || !in.Text(text)) return false;
    value = present != 0 ? std::optional<std::string>(std::move(text)) : std::nullopt;
    return true;
}

}  // namespace

std::optional<SpawnerKind> SpawnerKindOf(std::string_view message) {
    if (message.empty()) return std::nullopt;
    for (SpawnerKind kind :
         {SpawnerKind::Start, SpawnerKind::Started, SpawnerKind::Stop, SpawnerKind::Stopped}) {
        if (message.front() == Byte(kind)) return kind;
    }
    return std::nullopt;
}

std::string EncodeStart(const TrustPaths& trust) {
    FieldWriter out(Byte(SpawnerKind::Start));
    WriteOptional(out, trust.certFile);
    WriteOptional(out, trust.certDir);
    return out.bytes();
}

std::string EncodeStarted(const Started& started) {
    FieldWriter out(Byte(SpawnerKind::Started));
    out.Number(static_cast<std::uint64_t>(started.pid)).Text(started.error);
    return out.bytes();
}

std::string EncodeStop() {
    return FieldWriter(Byte(SpawnerKind::Stop)).bytes();
}

std::string EncodeStopped() {
    return FieldWriter(Byte(SpawnerKind::Stopped)).bytes();
}

std::optional<TrustPaths> DecodeStart(std::string_view message) {
    FieldReader in(message);
    TrustPaths trust;
    if (in.kind() != Byte(SpawnerKind::Start) || !ReadOptional(in, trust.certFile) ||
        !ReadOptional(in, trust.certDir) || !in.Done())
        return std::nullopt;
    return trust;
}

std::optional<Started> DecodeStarted(std::string_view message) {
    FieldReader in(message);
    std::uint64_t pid = 0;
    Started started;
    if (in.kind() != Byte(SpawnerKind::Started) || !in.Number(pid) || !in.Text(started.error) ||
        !in.Done())
        return std::nullopt;
    started.pid = static_cast<pid_t>(pid);
    return started;
}

}  // namespace dyndesk::service
