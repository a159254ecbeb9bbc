// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/charset.h"

#include <iconv.h>

#include <cerrno>

#include "platform/text/ascii.h"
#include "platform/text/single_byte.h"

namespace dyndesk::net {
namespace {

class Iconv {
  public:
    explicit Iconv(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    // iconv_open reports failure with (iconv_t)-1.
    bool ok() const {
        return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool Convert(const std::string& charset, std::string_view body, std::string& out) {
    Iconv cd(charset);
    if (!cd.ok()) return false;
    out.clear();
    out.reserve(body.size() + body.size() / 2 + 16);
    char* in = const_cast<char*>(body.data());
    std::size_t inLeft = body.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc != static_cast<std::size_t>(-1) || err == E2BIG) continue;
        if (err != EILSEQ && err != EINVAL) return false;
        // A malformed or cut-off sequence: one replacement character, then go on.
        out += kReplacement;
        ++in;
        --inLeft;
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);  // end a shift state
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return true;
}

}  // namespace

std::string CharsetOf(std::string_view contentType) {
    std::string_view rest = contentType;
    const auto semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return {};
    rest.remove_prefix(semicolon + 1);
    while (!rest.empty()) {
        const auto eq = rest.find('=');
        if (eq == std::string_view::npos) return {};
        const std::string_view name = text::TrimBlanksAndTabs(rest.substr(0, eq));
        rest.remove_prefix(eq + 1);
        rest = text::TrimBlanksAndTabs(rest);
        std::string value;
        if (!rest.empty() && rest.front() == '"') {
            std::size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
                value += rest[i];
            }
            rest.remove_prefix(std::min(rest.size(), i + 1));
            const auto next = rest.find(';');
            rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        } else {
            const auto next = rest.find(';');
            value = std::string(text::TrimBlanksAndTabs(rest.substr(0, next)));
            rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        }
        if (text::EqualsNoCase(name, "charset")) return value;
    }
    return {};
}

std::string DecodeBody(std::string_view body, std::string_view contentType) {
    std::string charset = CharsetOf(contentType);
    // Names that are not plain charset names (iconv would read "//" suffixes as options).
    bool usable = !charset.empty() && charset.size() <= 64;
    for (char c : charset) {
        if (!(text::IsLetter(c) || text::IsDigit(c) || c == '-' || c == '_' || c == '.' ||
              c == ':' || c == '+')) {
            usable = false;
        }
    }
    if (!usable) return text::Latin1ToUtf8(body);
    const std::string upper = text::Upper(charset);
    if (upper == "ISO-8859-1" || upper == "LATIN1" || upper == "ISO_8859-1" || upper == "L1") {
        return text::Latin1ToUtf8(body);
    }
    // iconv reads a byte order mark of "UTF-16" and "UTF-32" as a choice of byte order and
    // drops it; the body's own characters are kept whole, so pick the order here instead.
    if (upper == "UTF-16" || upper == "UTF16") {
        if (body.size() >= 2 && body.substr(0, 2) == "\xFF\xFE")
            charset = "UTF-16LE";
        else
            charset = "UTF-16BE";
    } else if (upper == "UTF-32" || upper == "UTF32") {
        if (body.size() >= 4 && body.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) {
            charset = "UTF-32LE";
        } else {
            charset = "UTF-32BE";
        }
    }
    std::string out;
    if (Convert(charset, body, out)) return out;
    return text::Latin1ToUtf8(body);
}

}  // namespace dyndesk::net
