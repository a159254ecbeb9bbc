// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/percent_encoding.h"

#include "platform/text/ascii.h"

namespace dyndesk::net {

bool IsUnreserved(char c) {
    return text::IsLetter(c) || text::IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Each byte is tested on its own, so a multi-byte UTF-8 character that `keep` rejects becomes one
// "%XX" per byte.
void AppendPercentEncoded(std::string& out, std::string_view bytes, bool (*keep)(char)) {
    static const char* const kHex = "0123456789ABCDEF";
    for (char c : bytes) {
        if (keep(c)) {
            out += c;
            continue;
        }
        // Going through unsigned char keeps bytes above 0x7F from indexing with a negative value;
        // for example, byte 0xC3 gives '%', kHex[0xC] and kHex[0x3], that is "%C3".
        const auto u = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[u >> 4];
        out += kHex[u & 0x0F];
    }
}

}  // namespace dyndesk::net
