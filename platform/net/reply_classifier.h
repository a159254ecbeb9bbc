// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// How a complete reply is judged: pure, so that every status and header case is tested in one
// place.

#include "platform/net/reply_reader.h"

namespace dyndesk::net {

enum class ReplyClass {
    Accepted,         // the body is the result
    ProtocolFailure,  // the status and the body are the failure
    Challenge,        // a 401 for a client with a challenge handler: run the challenge step
};

// The first of these rules that fits:
// - a non-empty "Location" header on a status other than 201: protocol failure (no redirect is
//   ever followed);
// - status 300 to 399: protocol failure;
// - status 200 to 299: accepted;
// - status 401 when the client has a challenge handler: the challenge step;
// - any other status, -1 included: protocol failure.
ReplyClass ClassifyReply(const Reply& reply, bool hasChallengeHandler);

}  // namespace dyndesk::net
