// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The fields of one message: a kind byte, then texts (a 4-byte length and the bytes) and
// numbers (8 bytes), in an order that each message fixes.

#include <cstdint>
#include <string>
#include <string_view>

namespace dyndesk::service {

class FieldWriter {
  public:
    explicit FieldWriter(char kind) : bytes_(1, kind) {}
    FieldWriter& Text(std::string_view text);
    FieldWriter& Number(std::uint64_t number);
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Reads the fields back in the same order. Every read after a short or missing field fails,
// and Done() then says false.
class FieldReader {
  public:
    explicit FieldReader(std::string_view message);
    // The kind byte; '\0' for an empty message.
    char kind() const { return kind_; }
    bool Text(std::string& text);
    bool Number(std::uint64_t& number);
    // True when every field was read whole and nothing is left over.
    bool Done() const { return ok_ && rest_.empty(); }

  private:
    bool Take(std::size_t size, std::string_view& bytes);

    char kind_ = '\0';
    std::string_view rest_;
    bool ok_ = true;
};

}  // namespace dyndesk::service
