// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>

namespace dyndesk::net {

// The short description of a system error number: a fixed wording for the errors of connecting
// and sending ("Connection refused.", "Connection timed out.", ...), else the system's text with
// a full stop.
std::string SocketErrorDescription(int errorNumber);

// "Socket Error # " + number + CR LF + description, for a system error number.
std::string SocketErrorMessage(int errorNumber);

// The same form for a resolver failure: the resolver's own code (getaddrinfo's result) and
// "Host not found." for a name that does not resolve. EAI_SYSTEM is reported by `errno`.
std::string ResolverErrorMessage(int resolverCode, int errnoValue);

}  // namespace dyndesk::net
