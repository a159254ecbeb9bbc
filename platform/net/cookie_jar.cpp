// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/cookie_jar.h"

#include <algorithm>
#include <ctime>

#include "platform/net/url.h"
#include "platform/text/ascii.h"

namespace dyndesk::net {
namespace {

constexpr std::size_t kMaxCookies = 64;
constexpr std::size_t kMaxCookieBytes = 4096;
constexpr long long kMaxAgeSeconds = 400LL * 24 * 3600;  // RFC 6265bis caps at 400 days
constexpr std::time_t kLatestTime = 7000000000;          // year 2191, within the clock's range

std::string_view PathOf(std::string_view target) {
    const auto q = target.find('?');
    std::string_view path = target.substr(0, q);
    if (path.empty() || path.front() != '/') return "/";
    return path;
}

std::string DefaultPath(std::string_view target) {
    const std::string_view path = PathOf(target);
    const auto last = path.rfind('/');
    if (last == 0 || last == std::string_view::npos) return "/";
    return std::string(path.substr(0, last));
}

bool DomainMatch(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    if (IsIpv4Literal(host) || host.find(':') != std::string_view::npos) return false;
    return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

bool PathMatch(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.size() > cookiePath.size() &&
        requestPath.substr(0, cookiePath.size()) == cookiePath) {
        return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
    }
    return false;
}

bool IsDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Leading digits of a token: at least `min`, at most `max`; the value, or -1.
int LeadingDigits(std::string_view token, std::size_t min, std::size_t max, std::size_t* count) {
    std::size_t n = 0;
    int value = 0;
    while (n < token.size() && text::IsDigit(token[n])) {
        if (n == max) return -1;
        value = value * 10 + (token[n] - '0');
        ++n;
    }
    if (n < min) return -1;
    if (count) *count = n;
    return value;
}

// ---- cookie dates -------------------------------------------------------------------------

struct HmsTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, anything after it ignored.
std::optional<HmsTime> ParseHmsTime(std::string_view token) {
    std::size_t a = 0;
    std::size_t b = 0;
    std::size_t c = 0;
    const int h = LeadingDigits(token, 1, 2, &a);
    if (h < 0 || a >= token.size() || token[a] != ':') return std::nullopt;
    const int m = LeadingDigits(token.substr(a + 1), 1, 2, &b);
    const std::size_t at = a + 1 + b;
    if (m < 0 || at >= token.size() || token[at] != ':') return std::nullopt;
    const int sec = LeadingDigits(token.substr(at + 1), 1, 2, &c);
    if (sec < 0) return std::nullopt;
    return HmsTime{h, m, sec};
}

// `min` to `max` digits, then nothing or a byte that is not a digit.
std::optional<int> ParseNumberToken(std::string_view token, std::size_t min, std::size_t max) {
    std::size_t n = 0;
    const int value = LeadingDigits(token, min, max, &n);
    if (value < 0 || (n != token.size() && text::IsDigit(token[n]))) return std::nullopt;
    return value;
}

// The month (1 to 12) of a token whose first three letters name one in English, any case.
std::optional<int> ParseMonth(std::string_view token) {
    if (token.size() < 3) return std::nullopt;
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string prefix = text::Lower(token.substr(0, 3));
    for (int m = 0; m < 12; ++m) {
        if (prefix == kMonths[m]) return m + 1;
    }
    return std::nullopt;
}

// Sets a part not yet found to what a token gives; true when it did.
template <typename T>
bool TakeFirst(std::optional<T>& part, std::optional<T> found) {
    if (part || !found) return false;
    part = found;
    return true;
}

// The parts of a cookie date, each taken from the first token that fits it, tried in the order
// time, day of month, month, year.
struct CookieDateParts {
    std::optional<HmsTime> time;
    std::optional<int> day;
    std::optional<int> month;
    std::optional<int> year;

    void Take(std::string_view token) {
        if (TakeFirst(time, ParseHmsTime(token))) return;
        if (TakeFirst(day, ParseNumberToken(token, 1, 2))) return;
        if (TakeFirst(month, ParseMonth(token))) return;
        TakeFirst(year, ParseNumberToken(token, 2, 4));
    }
};

// Calls `take` with each run of bytes between delimiters.
template <typename Take>
void EachDateToken(std::string_view text, Take take) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t j = i;
        while (j < text.size() && !IsDelimiter(static_cast<unsigned char>(text[j]))) ++j;
        if (j > i) take(text.substr(i, j - i));
        i = j;
    }
}

std::optional<std::chrono::system_clock::time_point> TimeOf(const CookieDateParts& parts) {
    if (!parts.time || !parts.day || !parts.month || !parts.year) return std::nullopt;
    int year = *parts.year;
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    const HmsTime& t = *parts.time;
    if (*parts.day < 1 || *parts.day > 31 || year < 1601 || t.hour > 23 || t.minute > 59 ||
        t.second > 59) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = *parts.month - 1;
    tm.tm_mday = *parts.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    const std::time_t seconds = timegm(&tm);
    return std::chrono::system_clock::from_time_t(std::clamp(seconds, -kLatestTime, kLatestTime));
}

// ---- Set-Cookie attributes -----------------------------------------------------------------

// The attributes of a "Set-Cookie" value that the jar uses; a later one of a name wins.
struct CookieAttributes {
    std::optional<std::chrono::system_clock::time_point> expires;
    std::optional<long long> maxAge;  // capped at kMaxAgeSeconds either way
    std::string domain;               // lower case, without its leading "."
    std::string path;
    bool secure = false;
};

// A Max-Age value: an optional "-" and digits; nothing when it is not one (it is then ignored).
std::optional<long long> ParseMaxAge(std::string_view value) {
    const bool negative = !value.empty() && value.front() == '-';
    if (negative) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    long long v = 0;
    for (char c : value) {
        if (!text::IsDigit(c)) return std::nullopt;
        v = std::min<long long>(v * 10 + (c - '0'), kMaxAgeSeconds);
    }
    return negative ? -v : v;
}

void TakeAttribute(std::string_view name, std::string_view value, CookieAttributes& attributes) {
    if (text::EqualsNoCase(name, "expires")) {
        attributes.expires = ParseCookieDate(value);
    } else if (text::EqualsNoCase(name, "max-age")) {
        if (const std::optional<long long> maxAge = ParseMaxAge(value)) attributes.maxAge = maxAge;
    } else if (text::EqualsNoCase(name, "domain")) {
        if (!value.empty() && value.front() == '.') value.remove_prefix(1);
        attributes.domain = text::Lower(value);
    } else if (text::EqualsNoCase(name, "path")) {
        attributes.path = std::string(value);
    } else if (text::EqualsNoCase(name, "secure")) {
        attributes.secure = true;
    }
}

// The attributes after the name and value: ";"-separated, each a name and an optional "=" value.
CookieAttributes ParseAttributes(std::string_view attrs) {
    CookieAttributes attributes;
    while (!attrs.empty()) {
        const auto semi = attrs.find(';');
        const std::string_view av = attrs.substr(0, semi);
        attrs = semi == std::string_view::npos ? std::string_view{} : attrs.substr(semi + 1);
        const auto eq = av.find('=');
        const std::string_view value = eq == std::string_view::npos
                                           ? std::string_view{}
                                           : text::TrimBlanksAndTabs(av.substr(eq + 1));
        TakeAttribute(text::TrimBlanksAndTabs(av.substr(0, eq)), value, attributes);
    }
    return attributes;
}

// The name and value before the first ";". False when there is no "=", the name is empty, or
// either holds a byte that the "Cookie" line cannot carry: it goes out as ASCII, so a control
// byte, DEL, a byte above 0x7F or a ";" keeps the cookie from being stored and ever sent.
bool ParseNameValue(std::string_view pair, std::string& name, std::string& value) {
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return false;
    name = std::string(text::TrimBlanksAndTabs(pair.substr(0, eq)));
    value = std::string(text::TrimBlanksAndTabs(pair.substr(eq + 1)));
    if (name.empty()) return false;
    const auto sendable = [](char c) { return text::IsPrintableAscii(c) && c != ';'; };
    return std::ranges::all_of(name, sendable) && std::ranges::all_of(value, sendable);
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ParseCookieDate(std::string_view text) {
    CookieDateParts parts;
    EachDateToken(text, [&](std::string_view token) { parts.Take(token); });
    return TimeOf(parts);
}

void CookieJar::Store(std::string_view setCookie, std::string_view hostIn, std::string_view target,
                      Clock::time_point now) {
    if (setCookie.size() > kMaxCookieBytes) return;
    const auto firstSemicolon = setCookie.find(';');
    Cookie cookie;
    if (!ParseNameValue(setCookie.substr(0, firstSemicolon), cookie.name, cookie.value)) return;
    const CookieAttributes attributes = ParseAttributes(firstSemicolon == std::string_view::npos
                                                            ? std::string_view{}
                                                            : setCookie.substr(firstSemicolon + 1));
    cookie.secure = attributes.secure;
    if (attributes.maxAge) {
        cookie.expiry = *attributes.maxAge <= 0 ? Clock::time_point::min()
                                                : now + std::chrono::seconds(*attributes.maxAge);
    } else {
        cookie.expiry = attributes.expires;
    }
    const std::string host = text::Lower(hostIn);
    cookie.hostOnly = attributes.domain.empty();
    cookie.domain = cookie.hostOnly ? host : attributes.domain;
    if (!cookie.hostOnly && !DomainMatch(host, cookie.domain)) return;  // another site's: ignored
    const std::string& path = attributes.path;
    cookie.path = (path.empty() || path.front() != '/') ? DefaultPath(target) : path;
    Insert(std::move(cookie), now);
}

// Replaces the cookie of the same name, domain and path (keeping its place in the order), or
// adds it while the jar has room; an expired cookie removes its namesake and is not kept.
void CookieJar::Insert(Cookie cookie, Clock::time_point now) {
    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    const bool expired = cookie.expiry && *cookie.expiry <= now;
    if (same != cookies_.end()) {
        if (expired) {
            cookies_.erase(same);
            return;
        }
        cookie.created = same->created;
        *same = std::move(cookie);
        return;
    }
    if (expired || cookies_.size() >= kMaxCookies) return;
    cookie.created = counter_++;
    cookies_.push_back(std::move(cookie));
}

std::string CookieJar::HeaderFor(std::string_view hostIn, std::string_view target, bool secure,
                                 Clock::time_point now) const {
    const std::string host = text::Lower(hostIn);
    const std::string_view path = PathOf(target);
    std::vector<const Cookie*> matching;
    for (const Cookie& c : cookies_) {
        if (c.expiry && *c.expiry <= now) continue;
        if (c.secure && !secure) continue;
        if (c.hostOnly ? host != c.domain : !DomainMatch(host, c.domain)) continue;
        if (!PathMatch(path, c.path)) continue;
        matching.push_back(&c);
    }
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        return a->created < b->created;
    });
    std::string out;
    for (const Cookie* c : matching) {
        if (!out.empty()) out += "; ";
        out += c->name;
        out += '=';
        out += c->value;
    }
    return out;
}

}  // namespace dyndesk::net
