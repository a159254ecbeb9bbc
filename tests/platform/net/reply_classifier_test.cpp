// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// Every rule of the classifier, without a server: what the client makes of a complete reply.
#include "platform/net/reply_classifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dyndesk::net {
namespace {

// Every reply gets the same non-empty body, so the cases differ only in status and headers.
Reply WithStatus(int status, std::vector<Header> headers = {}) {
    Reply reply;
    reply.status = status;
    reply.headers = std::move(headers);
    reply.body = "body";
    return reply;
}

// A non-empty Location header. The cases below show it turns a 200 or 204 into a failure, leaves a
// 201 accepted, and stops a handled 401 from being a challenge.
const Header kLocation{"Location", "http://elsewhere.example/"};

// The table pins the classifier's rules. A status in 200..299 is accepted unless a non-empty
// Location, matched in any letter case, comes with anything but 201. A 401 is a challenge only
// when the client has a handler and no Location is present. Every 1xx (100 included), 3xx, other
// 4xx and 5xx is a protocol failure, and so are values outside 100..599 such as 0, -1 and 600.
TEST(ClassifyReply, Table) {
    constexpr auto Accepted = ReplyClass::Accepted;
    constexpr auto Failure = ReplyClass::ProtocolFailure;
    constexpr auto Challenge = ReplyClass::Challenge;
    const struct {
        const char* name;
        Reply reply;
        bool handler;  // the client has a challenge handler
        ReplyClass expected;
    } cases[] = {
        {"200", WithStatus(200), false, Accepted},
        {"204", WithStatus(204), false, Accepted},
        {"299, the last success", WithStatus(299), false, Accepted},
        {"201 with Location", WithStatus(201, {kLocation}), false, Accepted},
        {"200 with Location", WithStatus(200, {kLocation}), false, Failure},
        {"204 with Location", WithStatus(204, {kLocation}), false, Failure},
        {"Location in any letter case", WithStatus(200, {{"LOCATION", "/x"}}), false, Failure},
        {"200 with empty Location", WithStatus(200, {{"Location", ""}}), false, Accepted},
        {"201 without Location", WithStatus(201), false, Accepted},
        {"300", WithStatus(300), false, Failure},
        {"301 with Location", WithStatus(301, {kLocation}), false, Failure},
        {"302 without Location", WithStatus(302), false, Failure},
        {"304", WithStatus(304), false, Failure},
        {"399", WithStatus(399), false, Failure},
        {"401 with handler", WithStatus(401, {{"WWW-Authenticate", "Basic"}}), true, Challenge},
        {"401 without handler", WithStatus(401, {{"WWW-Authenticate", "Basic"}}), false, Failure},
        {"401 with handler and Location", WithStatus(401, {kLocation}), true, Failure},
        {"200 with handler", WithStatus(200), true, Accepted},
        {"403 with handler", WithStatus(403), true, Failure},
        {"407 with handler", WithStatus(407), true, Failure},
        {"404", WithStatus(404), false, Failure},
        {"500", WithStatus(500), false, Failure},
        {"503", WithStatus(503), false, Failure},
        {"-1, a status that is not a number", WithStatus(-1), false, Failure},
        {"102, a 1xx other than 100", WithStatus(102), false, Failure},
        {"100 as a final reply", WithStatus(100), false, Failure},
        {"199", WithStatus(199), false, Failure},
        {"0", WithStatus(0), false, Failure},
        {"600", WithStatus(600), false, Failure},
    };
    // Each case is classified on its own. Its name is streamed into the failure message so that a
    // broken row can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyReply(c.reply, c.handler), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace dyndesk::net
