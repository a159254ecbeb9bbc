// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/fields.h"

#include <cstring>

namespace dyndesk::service {

// Writes the text's length as 4 bytes in host byte order, then the bytes themselves, so the reader
// must run on a host of the same order. On a little-endian host "ab" becomes 02 00 00 00 'a' 'b'.
FieldWriter& FieldWriter::Text(std::string_view text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    bytes_.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes_.append(text);
    return *this;
}

// Writes the number as 8 raw bytes in host order, the same layout that FieldReader::Number copies
// back.
FieldWriter& FieldWriter::Number(std::uint64_t number) {
    bytes_.append(reinterpret_cast<const char*>(&number), sizeof number);
    return *this;
}

// An empty message leaves kind '\0' and marks the reader failed, so every read and Done() say
// false.
FieldReader::FieldReader(std::string_view message) : rest_(message) {
    if (rest_.empty()) {
        ok_ = false;
        return;
    }
    kind_ = rest_.front();
    rest_.remove_prefix(1);
}

// A failure sticks: once ok_ is false, every later Take fails, even for size zero. The returned
// bytes view the caller's message, which must outlive them.
bool FieldReader::Take(std::size_t size, std::string_view& bytes) {
    if (!ok_ || rest_.size() < size) {
        ok_ = false;
        return false;
    }
    bytes = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return true;
}

bool FieldReader::Text(std::string& text) {
    std::string_view bytes;
    if (!Take(sizeof(std::uint32_t), bytes)) return false;
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data(), sizeof length);
    // The announced length is checked against the bytes left before anything is copied. A length
    // of 10 with 3 bytes left fails without allocating.
    if (!Take(length, bytes)) return false;
    text.assign(bytes);
    return true;
}

bool FieldReader::Number(std::uint64_t& number) {
    std::string_view bytes;
    if (!Take(sizeof number, bytes)) return false;
    std::memcpy(&number, bytes.data(), sizeof number);
    return true;
}

}  // namespace dyndesk::service
