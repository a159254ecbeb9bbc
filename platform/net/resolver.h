// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Name resolution bounded by a deadline.

#include <netdb.h>

#include <memory>
#include <string>

#include "platform/net/deadline.h"
#include "platform/net/url.h"

namespace dyndesk::net {

struct AddrInfoFree {
    void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

// The addresses of url.host on url.port for a TCP connection: IPv4, or IPv6 for a bracketed
// literal. A literal is converted at once; a name is looked up by the system's resolver, waited
// for until the deadline at most. False on failure, with `error` set.
bool Resolve(const Url& url, const Deadline& deadline, AddrInfoPtr& out, std::string& error);

}  // namespace dyndesk::net
