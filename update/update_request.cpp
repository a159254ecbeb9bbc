// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "update/update_request.h"

#include "platform/net/percent_encoding.h"
#include "platform/text/ascii.h"

namespace dyndesk::update {

UpdateUrl BuildUpdateUrl(std::string_view serverName, std::string_view defaultScheme,
                         std::string_view domain, std::string_view ip) {
    UpdateUrl result;
    for (char c : serverName) {
        if (text::IsSpaceOrAsciiControl(c)) {
            result.error = "ServerName holds a blank or a control character; nothing was sent.";
            return result;
        }
    }
    // "?" would start the query and "#" a fragment inside ServerName, cutting off the update's
    // own path and query while the credentials still go out.
    if (serverName.find_first_of("#?") != std::string_view::npos) {
        result.error = R"(ServerName holds a "#" or a "?"; nothing was sent.)";
        return result;
    }
    std::string scheme(defaultScheme);
    std::string_view rest = serverName;
    if (text::StartsWithNoCase(rest, "http://")) {
        scheme = "http";
        rest.remove_prefix(7);
    } else if (text::StartsWithNoCase(rest, "https://")) {
        scheme = "https";
        rest.remove_prefix(8);
    } else if (rest.find("://") != std::string_view::npos) {
        result.error = "ServerName names a scheme other than http and https; nothing was sent.";
        return result;
    }
    std::string url = scheme;
    url += "://";
    url += rest;
    url += "/nic/update?system=dyndns&hostname=";
    net::AppendPercentEncoded(url, domain, net::IsUnreserved);
    url += "&myip=";
    net::AppendPercentEncoded(url, ip, net::IsUnreserved);
    result.url = std::move(url);
    return result;
}

}  // namespace dyndesk::update
