/*
 * Percent-encodes each byte: ASCII letters, digits and "-._~" pass through, and every other byte
 * becomes "%" plus two uppercase hex digits, so multi-byte UTF-8 gives one triplet per byte.
 */
#include "update/percent_encoding.h"

#include "platform/text/ascii.h"

namespace dyndesk::update {

std::string PercentEncode(std::string_view utf8) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        const bool unreserved =
            text::IsLetter(c) || text::IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            // The unsigned cast keeps bytes above 0x7F in range as kHex indexes; 0xE9 gives "%E9".
            const auto u = static_cast<unsigned char>(c);
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        }
    }
    return out;
}

}  // namespace dyndesk::update
