// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/charset.h"

#include <iconv.h>

#include <cerrno>
#include <optional>

#include "platform/text/ascii.h"
#include "platform/text/single_byte.h"

namespace dyndesk::net {
namespace {

// Owns one iconv descriptor that converts from the named charset into UTF-8 and closes it when the
// object goes out of scope; copying is deleted so that the descriptor is closed exactly once.
class Iconv {
  public:
    // iconv_open takes the target first and the source second, so every descriptor made here
    // decodes into UTF-8.
    explicit Iconv(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~Iconv() {
        // A descriptor that failed to open is never passed to iconv_close.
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

// The charsets recognised, by their IANA names and common aliases (compared in any letter case),
// each with the name of the converter that decodes it; null for ISO-8859-1, decoded here. The
// list is fixed so that a server cannot make the C library load a converter of its choosing.
struct CharsetName {
    std::string_view name;
    const char* iconvName;
};

// RecognisedCharset scans this table from the top and takes the first entry whose name matches.
constexpr CharsetName kCharsets[] = {
    {"UTF-8", "UTF-8"},
    {"UTF8", "UTF-8"},
    {"csUTF8", "UTF-8"},
    {"UTF-16", "UTF-16"},
    {"csUTF16", "UTF-16"},
    {"UTF-16BE", "UTF-16BE"},
    {"csUTF16BE", "UTF-16BE"},
    {"UTF-16LE", "UTF-16LE"},
    {"csUTF16LE", "UTF-16LE"},
    {"UTF-32", "UTF-32"},
    {"csUTF32", "UTF-32"},
    {"UTF-32BE", "UTF-32BE"},
    {"csUTF32BE", "UTF-32BE"},
    {"UTF-32LE", "UTF-32LE"},
    {"csUTF32LE", "UTF-32LE"},
    {"US-ASCII", "ASCII"},
    {"ASCII", "ASCII"},
    {"us", "ASCII"},
    {"ANSI_X3.4-1968", "ASCII"},
    {"ANSI_X3.4-1986", "ASCII"},
    {"ISO646-US", "ASCII"},
    {"ISO_646.irv:1991", "ASCII"},
    {"iso-ir-6", "ASCII"},
    {"IBM367", "ASCII"},
    {"cp367", "ASCII"},
    {"csASCII", "ASCII"},
    {"ISO-8859-1", nullptr},
    {"ISO_8859-1", nullptr},
    {"ISO_8859-1:1987", nullptr},
    {"iso-ir-100", nullptr},
    {"latin1", nullptr},
    {"l1", nullptr},
    {"IBM819", nullptr},
    {"CP819", nullptr},
    {"csISOLatin1", nullptr},
    {"ISO-8859-2", "ISO-8859-2"},
    {"ISO_8859-2", "ISO-8859-2"},
    {"ISO_8859-2:1987", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"csISOLatin2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},
    {"ISO_8859-3", "ISO-8859-3"},
    {"ISO_8859-3:1988", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"csISOLatin3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},
    {"ISO_8859-4", "ISO-8859-4"},
    {"ISO_8859-4:1988", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"csISOLatin4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},
    {"ISO_8859-5", "ISO-8859-5"},
    {"ISO_8859-5:1988", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"csISOLatinCyrillic", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6"},
    {"ISO_8859-6", "ISO-8859-6"},
    {"ISO_8859-6:1987", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"ECMA-114", "ISO-8859-6"},
    {"ASMO-708", "ISO-8859-6"},
    {"arabic", "ISO-8859-6"},
    {"csISOLatinArabic", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},
    {"ISO_8859-7", "ISO-8859-7"},
    {"ISO_8859-7:1987", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"ELOT_928", "ISO-8859-7"},
    {"ECMA-118", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"csISOLatinGreek", "ISO-8859-7"},
    {"ISO-8859-8", "ISO-8859-8"},
    {"ISO_8859-8", "ISO-8859-8"},
    {"ISO_8859-8:1988", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"csISOLatinHebrew", "ISO-8859-8"},
    {"ISO-8859-9", "ISO-8859-9"},
    {"ISO_8859-9", "ISO-8859-9"},
    {"ISO_8859-9:1989", "ISO-8859-9"},
    {"iso-ir-148", "ISO-8859-9"},
    {"latin5", "ISO-8859-9"},
    {"l5", "ISO-8859-9"},
    {"csISOLatin5", "ISO-8859-9"},
    {"ISO-8859-10", "ISO-8859-10"},
    {"ISO_8859-10:1992", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"csISOLatin6", "ISO-8859-10"},
    {"ISO-8859-11", "ISO-8859-11"},
    {"ISO-8859-13", "ISO-8859-13"},
    {"csISO885913", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14"},
    {"ISO_8859-14", "ISO-8859-14"},
    {"ISO_8859-14:1998", "ISO-8859-14"},
    {"iso-ir-199", "ISO-8859-14"},
    {"iso-celtic", "ISO-8859-14"},
    {"latin8", "ISO-8859-14"},
    {"l8", "ISO-8859-14"},
    {"csISO885914", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},
    {"ISO_8859-15", "ISO-8859-15"},
    {"Latin-9", "ISO-8859-15"},
    {"csISO885915", "ISO-8859-15"},
    {"ISO-8859-16", "ISO-8859-16"},
    {"ISO_8859-16", "ISO-8859-16"},
    {"ISO_8859-16:2001", "ISO-8859-16"},
    {"iso-ir-226", "ISO-8859-16"},
    {"latin10", "ISO-8859-16"},
    {"l10", "ISO-8859-16"},
    {"csISO885916", "ISO-8859-16"},
    {"windows-1250", "CP1250"},
    {"cswindows1250", "CP1250"},
    {"cp1250", "CP1250"},
    {"windows-1251", "CP1251"},
    {"cswindows1251", "CP1251"},
    {"cp1251", "CP1251"},
    {"windows-1252", "CP1252"},
    {"cswindows1252", "CP1252"},
    {"cp1252", "CP1252"},
    {"windows-1253", "CP1253"},
    {"cswindows1253", "CP1253"},
    {"cp1253", "CP1253"},
    {"windows-1254", "CP1254"},
    {"cswindows1254", "CP1254"},
    {"cp1254", "CP1254"},
    {"windows-1255", "CP1255"},
    {"cswindows1255", "CP1255"},
    {"cp1255", "CP1255"},
    {"windows-1256", "CP1256"},
    {"cswindows1256", "CP1256"},
    {"cp1256", "CP1256"},
    {"windows-1257", "CP1257"},
    {"cswindows1257", "CP1257"},
    {"cp1257", "CP1257"},
    {"windows-1258", "CP1258"},
    {"cswindows1258", "CP1258"},
    {"cp1258", "CP1258"},
    {"KOI8-R", "KOI8-R"},
    {"csKOI8R", "KOI8-R"},
    {"KOI8-U", "KOI8-U"},
    {"csKOI8U", "KOI8-U"},
};

// Three bytes of UTF-8, the same as the largest output that kMaxDecodedBytesPerByte allows for one
// input byte.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Decodes the whole body into `out` through a 4 KiB stack buffer that is emptied into `out` after
// each iconv call. It returns false only when the converter cannot be opened or iconv stops for a
// reason other than a full buffer, a bad sequence or a cut-off sequence.
bool Convert(const std::string& charset, std::string_view body, std::string& out) {
    Iconv cd(charset);
    if (!cd.ok()) return false;
    out.clear();
    // A first guess of one and a half times the input plus 16 bytes; for example, a 1000-byte body
    // reserves 1516 bytes. The string still grows past this if it needs to.
    out.reserve(body.size() + body.size() / 2 + 16);
    // POSIX iconv takes a non-const char** for its input but only reads through it.
    char* in = const_cast<char*>(body.data());
    std::size_t inLeft = body.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        // errno is saved before the append, since the allocation in append may change it.
        const int err = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // When rc is not -1, all input was consumed, so inLeft is 0 and the loop ends. E2BIG only
        // means the buffer filled, and its output has already been appended, so the next pass
        // starts with an empty buffer.
        if (rc != static_cast<std::size_t>(-1) || err == E2BIG) continue;
        if (err != EILSEQ && err != EINVAL) return false;
        // A malformed or cut-off sequence: one replacement character, then go on.
        out += kReplacement;
        // Only one byte is skipped. Conversion resumes at the next byte, so a bad three-byte
        // sequence can yield up to three replacement characters.
        ++in;
        --inLeft;
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // Calling iconv with null input asks the converter to write any bytes it still holds to close
    // its state; these are appended like any other output.
    iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);  // end a shift state
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return true;
}

}  // namespace

// An empty name, as CharsetOf gives when there is no charset parameter, matches none of the
// non-empty table names, so the result is nothing.
std::optional<KnownCharset> RecognisedCharset(std::string_view name) {
    for (const CharsetName& c : kCharsets) {
        if (text::EqualsNoCase(c.name, name)) return KnownCharset{c.iconvName};
    }
    return std::nullopt;
}

// Only the text after the first ';' is read as parameters, one name=value pair at a time, and the
// first one named "charset" wins. For example, `text/html; charset="utf-8"` gives "utf-8". A
// segment without '=' ends the search with an empty result.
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
        // A quoted value runs to the next unescaped '"' or to the end of the input. A backslash
        // keeps the character after it, so `"a\"b"` gives `a"b`.
        if (!rest.empty() && rest.front() == '"') {
            std::size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
                value += rest[i];
            }
            rest.remove_prefix(std::min(rest.size(), i + 1));
            const auto next = rest.find(';');
            // Anything between the closing quote and the next ';' is ignored.
            rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        } else {
            const auto next = rest.find(';');
            // An unquoted value runs up to the next ';' with blanks and tabs trimmed from both
            // ends.
            value = std::string(text::TrimBlanksAndTabs(rest.substr(0, next)));
            rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        }
        if (text::EqualsNoCase(name, "charset")) return value;
    }
    return {};
}

std::string DecodeBody(std::string_view body, std::string_view contentType) {
    const std::optional<KnownCharset> known = RecognisedCharset(CharsetOf(contentType));
    // An unknown charset and ISO-8859-1 both map each byte straight to a code point, and neither
    // opens an iconv converter.
    if (!known || known->iconvName == nullptr) return text::Latin1ToUtf8(body);
    std::string from = known->iconvName;
    // iconv reads a byte order mark of "UTF-16" and "UTF-32" as a choice of byte order and
    // drops it; the body's own characters are kept whole, so pick the order here instead.
    if (from == "UTF-16") {
        // Only a leading FF FE selects little-endian. A body that starts with FE FF, or has no
        // mark at all, is read as big-endian. Because the explicit-order name is given to iconv,
        // it keeps any mark as U+FEFF instead of dropping it.
        from = body.substr(0, 2) == "\xFF\xFE" ? "UTF-16LE" : "UTF-16BE";
    } else if (from == "UTF-32") {
        // The four-byte length is spelled out because the mark contains NUL bytes, which would end
        // a plain C string literal early.
        from = body.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4) ? "UTF-32LE" : "UTF-32BE";
    }
    std::string out;
    if (Convert(from, body, out)) return out;
    // If conversion fails partway, the partial output is discarded and the whole body is decoded
    // again as Latin-1, so the caller always gets a result.
    return text::Latin1ToUtf8(body);
}

}  // namespace dyndesk::net
