// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The wire between the window and its network processes, on a Unix stream socket: frames (a
// 4-byte length, then that many bytes), the fields inside a frame's message, and a descriptor
// handed over with one byte of its own.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/net/deadline.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::service {

// --- frames --------------------------------------------------------------------------------------

// The largest message either side takes: an update's result holds up to four reply bodies,
// decoded. A longer length is a broken channel, so a faulty peer cannot make the reader
// allocate without bound. A reader that knows the message it expects takes a tighter bound.
constexpr std::size_t kMaxFrameBytes = std::size_t{64} * 1024 * 1024;

// The most bytes a reader takes into its message at a time: the payload grows by at most this
// much as its bytes come, so that a length alone, sent by a peer that then stops, costs nothing.
constexpr std::size_t kFrameReadStep = std::size_t{64} * 1024;

// Writes one message; false when it is too long, the peer is gone (no SIGPIPE is raised) or
// the deadline passes (null: no deadline). A flood of readiness or of signals ends at the
// deadline all the same.
bool WriteFrame(int fd, std::string_view payload, const net::Deadline* deadline = nullptr);

struct FrameRead {
    enum class Status { Ok, Closed, TimedOut, Broken, TooLong };
    Status status = Status::Broken;
    std::string payload;
};

// Reads one message of at most `maxBytes`. Closed: the peer closed the channel between
// messages; Broken: it closed it inside one, or the socket failed; TooLong: it announced more
// than `maxBytes` (or kMaxFrameBytes), and nothing was read past the length.
FrameRead ReadFrame(int fd, const net::Deadline* deadline = nullptr,
                    std::size_t maxBytes = kMaxFrameBytes);

// --- fields --------------------------------------------------------------------------------------
// A message is its kind byte, then its fields in an order that the message fixes: texts (a
// 4-byte length and the bytes), numbers (8 bytes), and what is made of those. Each message's
// fields are listed once, in a function that the writer and the reader both run (messages.h):
// the two share their method names, the writer taking each value and the reader filling it in.
// Every method says whether its field is whole, so that a list of fields reads as one condition.

// An enumeration's value as the number that stands for it.
template <class E>
constexpr std::uint64_t EnumNumber(E value) {
    return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<E>>(value));
}

// A whole number of the wire, bool aside (that is a Flag).
template <class N>
concept WireNumber = std::integral<N> && !std::same_as<N, bool>;

class FieldWriter {
  public:
    explicit FieldWriter(char kind) : bytes_(1, kind) {}
    bool Text(std::string_view text);
    template <WireNumber N>
    bool Number(N number) {
        return Raw(static_cast<std::uint64_t>(number));  // a negative one sign-extended
    }
    bool Flag(bool flag) { return Raw(flag ? 1 : 0); }
    bool Milliseconds(std::chrono::milliseconds duration) { return Number(duration.count()); }
    // A flag, then the value when there is one.
    template <class T>
    bool Optional(const std::optional<T>& value) {
        return Flag(value.has_value()) && (!value || Value(*value));
    }
    // Two bytes each, high byte first, as one text.
    bool Ports(const std::vector<std::uint16_t>& ports);
    // One of the `known` values of an enumeration, as its number.
    template <class E>
    bool OneOf(E value, std::initializer_list<E> /*known*/) {
        return Raw(EnumNumber(value));
    }
    const std::string& bytes() const { return bytes_; }

  private:
    bool Raw(std::uint64_t number);
    bool Value(std::string_view text) { return Text(text); }
    template <WireNumber N>
    bool Value(N number) {
        return Number(number);
    }

    std::string bytes_;
};

// Reads a message of one kind; any other kind, a field cut short or out of its range fails, and
// so does every read after it.
class FieldReader {
  public:
    FieldReader(std::string_view message, char kind);
    bool Text(std::string& text);
    template <WireNumber N>
    bool Number(N& number) {
        std::uint64_t raw = 0;
        if (!Raw(raw)) return false;
        if constexpr (std::is_signed_v<N>) {
            const auto value = static_cast<std::int64_t>(raw);
            if (!std::in_range<N>(value)) return Fail();
            number = static_cast<N>(value);
        } else {
            if (!std::in_range<N>(raw)) return Fail();
            number = static_cast<N>(raw);
        }
        return true;
    }
    // 0 or 1; any other number fails.
    bool Flag(bool& flag);
    bool Milliseconds(std::chrono::milliseconds& duration);
    template <class T>
    bool Optional(std::optional<T>& value) {
        bool present = false;
        if (!Flag(present)) return false;
        value.reset();
        if (!present) return true;
        T item{};
        if (!Value(item)) return false;
        value = std::move(item);
        return true;
    }
    // A text of an odd length fails.
    bool Ports(std::vector<std::uint16_t>& ports);
    template <class E>
    bool OneOf(E& value, std::initializer_list<E> known) {
        std::uint64_t number = 0;
        if (!Raw(number)) return false;
        for (const E candidate : known) {
            if (EnumNumber(candidate) == number) {
                value = candidate;
                return true;
            }
        }
        return Fail();
    }
    // True when the message was of its kind, every field was read whole and nothing is left.
    bool Done() const { return ok_ && rest_.empty(); }

  private:
    bool Raw(std::uint64_t& number);
    bool Take(std::size_t size, std::string_view& bytes);
    bool Fail();
    bool Value(std::string& text) { return Text(text); }
    template <WireNumber N>
    bool Value(N& number) {
        return Number(number);
    }

    std::string_view rest_;
    bool ok_ = true;
};

// --- descriptors ---------------------------------------------------------------------------------

// Sends `fd` over `socket` (SCM_RIGHTS); false when the peer is gone (no SIGPIPE is raised).
bool SendFd(int socket, int fd);

// The descriptor, close-on-exec: the end of a Unix stream socket, sent alone. Empty when none
// came before the deadline, or when what came is not that; every descriptor not taken is closed.
platform::UniqueFd ReceiveFd(int socket, const net::Deadline& deadline);

}  // namespace dyndesk::service
