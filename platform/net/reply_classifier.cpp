// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/reply_classifier.h"

namespace dyndesk::net {

ReplyClass ClassifyReply(const Reply& reply, bool hasChallengeHandler) {
    const int s = reply.status;
    const std::string* location = reply.Find("Location");
    // One test per rule, in their order, even where two rules agree.
    if (location && !location->empty() && s != 201) return ReplyClass::ProtocolFailure;
    if (s >= 300 && s <= 399) return ReplyClass::ProtocolFailure;
    if (s >= 200 && s <= 299) return ReplyClass::Accepted;
    if (s == 401 && hasChallengeHandler) return ReplyClass::Challenge;
    return ReplyClass::ProtocolFailure;
}

}  // namespace dyndesk::net
