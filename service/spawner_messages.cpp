// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/spawner_messages.h"

#include "service/fields.h"

namespace dyndesk::service {
namespace {

char Byte(SpawnerKind kind) {
    return static_cast<char>(kind);
}

// Writes the flag and the text even when the value is absent (0 and an empty text), so every Start
// message has the same field layout.
void WriteOptional(FieldWriter& out, const std::optional<std::string>& value) {
    out.Number(value ? 1 : 0).Text(value.value_or(""));
}

// Reads both fields whatever the flag says, matching WriteOptional; the text is kept only when the
// flag is nonzero.
bool ReadOptional(FieldReader& in, std::optional<std::string>& value) {
    std::uint64_t present = 0;
    std::string text;
    if (!in.Number(present) || !in.Text(text)) return false;
    value = present != 0 ? std::optional<std::string>(std::move(text)) : std::nullopt;
    return true;
}

// Only the two known role bytes are accepted; any other number fails the whole decode rather than
// falling back to a default role.
bool ReadRole(FieldReader& in, ServiceRole& role) {
    std::uint64_t value = 0;
    if (!in.Number(value)) return false;
    for (ServiceRole known : {ServiceRole::Lookup, ServiceRole::Update}) {
        if (value == static_cast<std::uint64_t>(known)) {
            role = known;
            return true;
        }
    }
    return false;
}

// The ports as one text of two bytes each, high byte first.
std::string PortBytes(const std::vector<std::uint16_t>& ports) {
    std::string bytes;
    for (std::uint16_t port : ports) {
        bytes += static_cast<char>(port >> 8);
        bytes += static_cast<char>(port & 0xFF);
    }
    return bytes;
}

// Appends to `ports` without clearing it. An odd byte count is refused, since each port takes two
// bytes: 0x01 0xBB gives 443.
bool ReadPorts(FieldReader& in, std::vector<std::uint16_t>& ports) {
    std::string bytes;
    if (!in.Text(bytes) || bytes.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        ports.push_back(static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                   static_cast<unsigned char>(bytes[i + 1])));
    }
    return true;
}

}  // namespace

// Only the first byte is checked, so a message with a known kind byte but a broken body still gets
// a kind here; the Decode functions reject it.
std::optional<SpawnerKind> SpawnerKindOf(std::string_view message) {
    if (message.empty()) return std::nullopt;
    for (SpawnerKind kind :
         {SpawnerKind::Start, SpawnerKind::Started, SpawnerKind::Stop, SpawnerKind::Stopped}) {
        if (message.front() == Byte(kind)) return kind;
    }
    return std::nullopt;
}

std::string EncodeStart(const ServiceRequest& request) {
    FieldWriter out(Byte(SpawnerKind::Start));
    out.Number(static_cast<std::uint64_t>(request.role));
    WriteOptional(out, request.trust.certFile);
    WriteOptional(out, request.trust.certDir);
    out.Text(PortBytes(request.connectPorts));
    // The ceiling is sent shifted by one so that 0 means none: ceiling 3 goes out as 4, and an
    // absent or negative ceiling goes out as 0.
    const int ceiling = request.landlockAbiCeiling.value_or(-1);
    out.Number(ceiling < 0 ? 0 : static_cast<std::uint64_t>(ceiling) + 1);
    out.Number(request.seccompKillUnlisted ? 1 : 0);
    return out.bytes();
}

std::string EncodeStarted(const StartedReply& started) {
    FieldWriter out(Byte(SpawnerKind::Started));
    out.Number(static_cast<std::uint64_t>(started.pid)).Text(started.error);
    return out.bytes();
}

std::string EncodeStop(ServiceRole role) {
    FieldWriter out(Byte(SpawnerKind::Stop));
    out.Number(static_cast<std::uint64_t>(role));
    return out.bytes();
}

std::string EncodeStopped() {
    return FieldWriter(Byte(SpawnerKind::Stopped)).bytes();
}

std::optional<ServiceRequest> DecodeStart(std::string_view message) {
    FieldReader in(message);
    ServiceRequest request;
    std::uint64_t ceiling = 0;
    std::uint64_t strict = 0;
    // Done() fails on trailing bytes. A ceiling above 100 is refused, so the value cast to int
    // below is at most 99.
    if (in.kind() != Byte(SpawnerKind::Start) || !ReadRole(in, request.role) ||
        !ReadOptional(in, request.trust.certFile) || !ReadOptional(in, request.trust.certDir) ||
        !ReadPorts(in, request.connectPorts) || !in.Number(ceiling) || !in.Number(strict) ||
        !in.Done() || ceiling > 100)
        return std::nullopt;
    // Undoes the shift of EncodeStart: 4 becomes ceiling 3, while 0 leaves the ceiling unset.
    if (ceiling > 0) request.landlockAbiCeiling = static_cast<int>(ceiling - 1);
    request.seccompKillUnlisted = strict != 0;
    return request;
}

std::optional<StartedReply> DecodeStarted(std::string_view message) {
    FieldReader in(message);
    std::uint64_t pid = 0;
    StartedReply started;
    if (in.kind() != Byte(SpawnerKind::Started) || !in.Number(pid) || !in.Text(started.error) ||
        !in.Done())
        return std::nullopt;
    // A pid of -1 goes out as the largest 64-bit number and comes back here as -1, so a failed
    // start keeps its negative pid.
    started.pid = static_cast<pid_t>(pid);
    return started;
}

std::optional<ServiceRole> DecodeStop(std::string_view message) {
    FieldReader in(message);
    ServiceRole role = ServiceRole::Lookup;
    if (in.kind() != Byte(SpawnerKind::Stop) || !ReadRole(in, role) || !in.Done())
        return std::nullopt;
    return role;
}

}  // namespace dyndesk::service
