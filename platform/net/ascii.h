#pragma once
// The ASCII helpers of the HTTP client, under the names its pieces use. They live in
// platform/text.

#include <string_view>

#include "platform/text/ascii.h"

namespace dyndesk::net::ascii {

using text::EqualsNoCase;
using text::HexDigitValue;
using text::IsDigit;
using text::IsLetter;
using text::Lower;
using text::StartsWithNoCase;

// HTTP's optional white space: blanks and horizontal tabs.
inline std::string_view TrimOws(std::string_view s) {
    return text::TrimBlanksAndTabs(s);
}

// True for a blank or an ASCII control character, DEL included: none of them may stand in a URL.
inline bool IsBlankOrControl(char c) {
    return text::IsSpaceOrAsciiControl(c);
}

}  // namespace dyndesk::net::ascii
