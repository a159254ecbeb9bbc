// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The cookies of one client (RFC 6265, without a public-suffix list: a jar lives for one call
// to one server).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dyndesk::net {

// A cookie date (RFC 6265 section 5.1.1) as a time, or nothing when it is not one.
std::optional<std::chrono::system_clock::time_point> ParseCookieDate(std::string_view text);

class CookieJar {
  public:
    using Clock = std::chrono::system_clock;

    // Stores (or replaces, or with a past expiry removes) the cookie of one "Set-Cookie" value
    // received in reply to a request for `host` and `target` (path and query).
    void Store(std::string_view setCookie, std::string_view host, std::string_view target,
               Clock::time_point now = Clock::now());

    // The "Cookie" value for a request ("a=1; b=2"), empty when no cookie matches. Cookies
    // with longer paths come first, then those stored earlier.
    std::string HeaderFor(std::string_view host, std::string_view target, bool secure,
                          Clock::time_point now = Clock::now()) const;

    std::size_t size() const { return cookies_.size(); }

  private:
    struct Cookie {
        std::string name, value, domain, path;
        bool hostOnly = true;
        bool secure = false;
        std::optional<Clock::time_point> expiry;
        std::uint64_t created = 0;
    };
    void Insert(Cookie cookie, Clock::time_point now);

    std::vector<Cookie> cookies_;
    std::uint64_t counter_ = 0;
};

}  // namespace dyndesk::net
