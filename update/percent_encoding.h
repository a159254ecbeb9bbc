#pragma once

#include <string>
#include <string_view>

namespace dyndesk::update {

// Percent-encodes a URI query value (RFC 3986): every byte of the UTF-8 text other than an ASCII
// letter or digit, "-", ".", "_" or "~" becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(std::string_view utf8);

}  // namespace dyndesk::update
