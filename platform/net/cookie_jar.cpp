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

}  // namespace

std::optional<std::chrono::system_clock::time_point> ParseCookieDate(std::string_view text) {
    bool foundTime = false;
    bool foundDay = false;
    bool foundMonth = false;
    bool foundYear = false;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int day = 0;
    int month = 0;
    int year = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t j = i;
        while (j < text.size() && !IsDelimiter(static_cast<unsigned char>(text[j]))) ++j;
        const std::string_view token = text.substr(i, j - i);
        i = j;
        if (token.empty()) continue;
        if (!foundTime) {
            // hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT
            std::size_t a = 0;
            std::size_t b = 0;
            std::size_t c = 0;
            const int h = LeadingDigits(token, 1, 2, &a);
            if (h >= 0 && a < token.size() && token[a] == ':') {
                const int m = LeadingDigits(token.substr(a + 1), 1, 2, &b);
                const std::size_t at = a + 1 + b;
                if (m >= 0 && at < token.size() && token[at] == ':') {
                    const int s = LeadingDigits(token.substr(at + 1), 1, 2, &c);
                    if (s >= 0) {
                        foundTime = true;
                        hour = h;
                        minute = m;
                        second = s;
                        continue;
                    }
                }
            }
        }
        if (!foundDay) {
            std::size_t n = 0;
            const int d = LeadingDigits(token, 1, 2, &n);
            if (d >= 0 && (n == token.size() || !text::IsDigit(token[n]))) {
                foundDay = true;
                day = d;
                continue;
            }
        }
        if (!foundMonth && token.size() >= 3) {
            static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
            const std::string prefix = text::Lower(token.substr(0, 3));
            bool matched = false;
            for (int m = 0; m < 12; ++m) {
                if (prefix == kMonths[m]) {
                    foundMonth = true;
                    month = m + 1;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        if (!foundYear) {
            std::size_t n = 0;
            const int y = LeadingDigits(token, 2, 4, &n);
            if (y >= 0 && (n == token.size() || !text::IsDigit(token[n]))) {
                foundYear = true;
                year = y;
                continue;
            }
        }
    }
    if (foundYear && year >= 70 && year <= 99) year += 1900;
    if (foundYear && year >= 0 && year <= 69) year += 2000;
    if (!foundTime || !foundDay || !foundMonth || !foundYear) return std::nullopt;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t t = timegm(&tm);
    return std::chrono::system_clock::from_time_t(std::clamp(t, -kLatestTime, kLatestTime));
}

void CookieJar::Store(std::string_view setCookie, std::string_view hostIn, std::string_view target,
                      Clock::time_point now) {
    if (setCookie.size() > kMaxCookieBytes) return;
    const std::string host = text::Lower(hostIn);
    const auto firstSemicolon = setCookie.find(';');
    const std::string_view pair = setCookie.substr(0, firstSemicolon);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return;
    Cookie cookie;
    cookie.name = std::string(text::TrimBlanksAndTabs(pair.substr(0, eq)));
    cookie.value = std::string(text::TrimBlanksAndTabs(pair.substr(eq + 1)));
    if (cookie.name.empty()) return;
    // The "Cookie" line goes out as ASCII: a name or value holding a control byte, DEL or a byte
    // above 0x7F is not kept, so it is never sent.
    for (char c : cookie.name + cookie.value) {
        if (!text::IsPrintableAscii(c) || c == ';') return;
    }

    std::optional<Clock::time_point> expires;
    std::optional<long long> maxAge;
    std::string domainAttr;
    std::string pathAttr;
    std::string_view attrs = firstSemicolon == std::string_view::npos
                                 ? std::string_view{}
                                 : setCookie.substr(firstSemicolon + 1);
    while (!attrs.empty()) {
        const auto semi = attrs.find(';');
        const std::string_view av = attrs.substr(0, semi);
        attrs = semi == std::string_view::npos ? std::string_view{} : attrs.substr(semi + 1);
        const auto aeq = av.find('=');
        const std::string_view name = text::TrimBlanksAndTabs(av.substr(0, aeq));
        const std::string_view value = aeq == std::string_view::npos
                                           ? std::string_view{}
                                           : text::TrimBlanksAndTabs(av.substr(aeq + 1));
        if (text::EqualsNoCase(name, "expires")) {
            expires = ParseCookieDate(value);
        } else if (text::EqualsNoCase(name, "max-age")) {
            std::string_view digits = value;
            bool negative = false;
            if (!digits.empty() && digits.front() == '-') {
                negative = true;
                digits.remove_prefix(1);
            }
            if (digits.empty()) continue;
            long long v = 0;
            bool ok = true;
            for (char c : digits) {
                if (!text::IsDigit(c)) {
                    ok = false;
                    break;
                }
                v = std::min<long long>(v * 10 + (c - '0'), kMaxAgeSeconds);
            }
            if (ok) maxAge = negative ? -v : v;
        } else if (text::EqualsNoCase(name, "domain")) {
            std::string_view d = value;
            if (!d.empty() && d.front() == '.') d.remove_prefix(1);
            domainAttr = text::Lower(d);
        } else if (text::EqualsNoCase(name, "path")) {
            pathAttr = std::string(value);
        } else if (text::EqualsNoCase(name, "secure")) {
            cookie.secure = true;
        }
    }
    if (maxAge) {
        cookie.expiry =
            *maxAge <= 0 ? Clock::time_point::min() : now + std::chrono::seconds(*maxAge);
    } else if (expires) {
        cookie.expiry = *expires;
    }
    if (!domainAttr.empty()) {
        if (!DomainMatch(host, domainAttr)) return;  // a cookie for another site: ignored
        cookie.domain = domainAttr;
        cookie.hostOnly = false;
    } else {
        cookie.domain = host;
        cookie.hostOnly = true;
    }
    cookie.path = (pathAttr.empty() || pathAttr.front() != '/') ? DefaultPath(target) : pathAttr;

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
