#pragma once

#include <string>
#include <string_view>

namespace dyndesk::net {

// Standard base64 (RFC 4648), padded with "=", no line breaks.
std::string Base64Encode(std::string_view bytes);

// UTF-8 text to ISO-8859-1 bytes, one byte per character; a character above U+00FF, and each
// byte of a malformed sequence, becomes "?".
std::string Utf8ToLatin1(std::string_view utf8);

// The value of a Basic "Authorization" header: "Basic " + base64 of the ISO-8859-1 bytes of
// user name + ":" + password, each of them without its leading and trailing characters at or
// below U+0020.
std::string BasicAuthorizationValue(std::string_view username, std::string_view password);

}  // namespace dyndesk::net
