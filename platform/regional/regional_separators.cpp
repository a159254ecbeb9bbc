// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/regional/regional_separators.h"

#include <langinfo.h>
#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale is POSIX, not in <clocale>

#include "platform/text/utf8.h"

namespace dyndesk::platform {
namespace {

// Length of the conversion starting at format[pos] == '%', flags and modifiers included.
size_t ConversionLength(std::string_view format, size_t pos) {
    // This skips the flag and modifier characters after '%' and counts the conversion character
    // itself. For example, "%Ey" gives 3. A '%' whose conversion runs past the end takes the rest
    // of the format.
    size_t end = pos + 1;
    while (end < format.size() &&
           std::string_view("_-0^#EO").find(format[end]) != std::string_view::npos) {
        ++end;
    }
    return end < format.size() ? end - pos + 1 : format.size() - pos;
}

}  // namespace

std::string SeparatorOfFormat(std::string_view format, std::string_view fallback) {
    size_t first = format.find('%');
    if (first == std::string_view::npos) return std::string(fallback);
    // With "%d.%m.%Y", the first conversion spans 0..1, the next '%' is at 3, and the separator is
    // ".".
    size_t afterFirst = first + ConversionLength(format, first);
    size_t second = format.find('%', afterFirst);
    if (second == std::string_view::npos) return std::string(fallback);
    std::string_view between = format.substr(afterFirst, second - afterFirst);
    // Characters are counted, not bytes, so a separator of one multibyte UTF-8 character is kept.
    if (text::Utf8CharCount(between) > 1) return std::string(fallback);
    return std::string(between);
}

Separators CurrentSeparators() {
    Separators result;
    // The empty name takes the locale from the environment without touching the process-wide
    // locale.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    // When the locale cannot be made, the defaults "/" and ":" stand.
    if (loc == static_cast<locale_t>(nullptr)) return result;
    result.date = SeparatorOfFormat(nl_langinfo_l(D_FMT, loc), "/");
    result.time = SeparatorOfFormat(nl_langinfo_l(T_FMT, loc), ":");
    // The locale is freed only after both strings have been copied out, because nl_langinfo_l's
    // text belongs to `loc`.
    freelocale(loc);
    return result;
}

}  // namespace dyndesk::platform
