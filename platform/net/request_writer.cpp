// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/request_writer.h"

namespace dyndesk::net {
namespace {

void AddHeader(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

}  // namespace

std::string WriteGetRequest(const RequestHead& head) {
    std::string out;
    // Reserving ahead spares most reallocations; host and authorization are not counted, so the
    // string may still grow.
    out.reserve(256 + head.target.size() + head.cookie.size());
    out += "GET ";
    out += head.target;
    out += " HTTP/1.1\r\n";
    AddHeader(out, "Host", head.host);
    AddHeader(out, "Accept", kDefaultAccept);
    AddHeader(out, "Accept-Encoding", kDefaultAcceptEncoding);
    AddHeader(out, "User-Agent", kDefaultUserAgent);
    // An empty value leaves the header out, so no field is ever sent with an empty value.
    if (!head.authorization.empty()) AddHeader(out, "Authorization", head.authorization);
    if (!head.cookie.empty()) AddHeader(out, "Cookie", head.cookie);
    // The empty line ends the head; with no body the request is complete at this point.
    out += "\r\n";
    return out;
}

}  // namespace dyndesk::net
