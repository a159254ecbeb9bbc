// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The request URL of one domain's update: pure.

#include <optional>
#include <string>
#include <string_view>

namespace dyndesk::update {

struct UpdateUrl {
    std::optional<std::string> url;
    std::string error;  // why nothing may be sent (when url is empty)
};

// scheme + "://" + ServerName (without an "http://" or "https://" prefix of its own, in any
// letter case) + "/nic/update?system=dyndns&hostname=" + encoded domain + "&myip=" + encoded ip.
// The scheme is the prefix's, else `defaultScheme`. A ServerName holding a blank, a control
// character, a "#" or a "?", or naming another scheme, gives an error instead.
UpdateUrl BuildUpdateUrl(std::string_view serverName, std::string_view defaultScheme,
                         std::string_view domain, std::string_view ip);

}  // namespace dyndesk::update
