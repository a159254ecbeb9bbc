// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The update itself, MajServer with up to four domains, against a server whose bytes are the
// input, over in-memory connections. Its result is exactly the text that what the server sent
// calls for: "MajServer: OVH= ", then each accepted reply's decoded body and "\r", up to the
// first failure's text. It sends each domain at most one request and nothing after a failure,
// keeps at most one connection and none after the call, calls the challenge handler at most once,
// sends cookies only after a reply set one, and writes each request exactly in the update's form,
// in ASCII.
//
// Input: a mode byte, an options byte, then the server's scripts, one per connection, each ended
// by "~~~\n" (the last by the end of the input).
//   mode bits 0-3: which of the four domains are set; bits 4-5: the most bytes one read gets
//   (1, 7, 100 or 16384); bit 6: at the end of a script the server goes quiet instead of closing;
//   bit 7: small size limits (a 160-byte head, a 48-byte body), so that they fire.
//   options bit 0: the challenge handler declines (a 401 is then a failure); bit 1: a call limit
//   of 0 ms.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/net/memory_server.h"
#include "platform/net/basic_auth.h"
#include "platform/net/charset.h"
#include "platform/net/http_client.h"
#include "platform/net/reply_classifier.h"
#include "platform/net/reply_reader.h"
#include "platform/text/ascii.h"
#include "update/dyndns_update.h"

namespace {

using dyndesk::fuzz::MemoryServer;
using dyndesk::fuzz::ServerLog;
using dyndesk::fuzz::ServerPlan;
using dyndesk::net::GetResult;
using dyndesk::net::Limits;

constexpr std::string_view kBreak = "~~~\n";
constexpr std::size_t kMostScripts = 6;  // four requests, a reconnect or two, then refusals
constexpr std::size_t kChunks[] = {1, 7, 100, 16384};
const std::string kServerName = "ddns.example:8245";
const std::string kUser = "user";
const std::string kPassword = "pass word ";
const std::string kIp = "192.0.2.1";
const std::string kDomains[] = {"a.example", "b.example", "c.example", "d.example"};

void Check(bool condition) {
    if (!condition) std::abort();
}

ServerPlan PlanOf(uint8_t mode, std::string_view scripts) {
    ServerPlan plan;
    plan.chunk = kChunks[(mode >> 4) & 3];
    plan.silentEnd = (mode & 0x40) != 0;
    while (plan.scripts.size() + 1 < kMostScripts) {
        const std::size_t end = scripts.find(kBreak);
        if (end == std::string_view::npos) break;
        plan.scripts.push_back(scripts.substr(0, end));
        scripts.remove_prefix(end + kBreak.size());
    }
    plan.scripts.push_back(scripts);
    return plan;
}

// The request of one domain, as the update writes it, up to its cookie line.
std::string RequestHead(const std::string& domain, const std::string& authorization) {
    return "GET /nic/update?system=dyndns&hostname=" + domain + "&myip=" + kIp +
           " HTTP/1.1\r\nHost: " + kServerName +
           "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nAuthorization: " +
           authorization + "\r\n";
}

// True when the request carries a cookie line; aborts when it is not the domain's request.
bool CheckRequest(std::string_view bytes, const std::string& domain) {
    static const std::string authorization =
        dyndesk::net::BasicAuthorizationValue(kUser, kPassword);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        Check(u < 0x80 && (u >= 0x20 || c == '\r' || c == '\n') && u != 0x7F);
    }
    const std::string head = RequestHead(domain, authorization);
    Check(bytes.substr(0, head.size()) == head);
    bytes.remove_prefix(head.size());
    if (bytes == "\r\n") return false;
    constexpr std::string_view kCookie = "Cookie: ";
    Check(bytes.substr(0, kCookie.size()) == kCookie);
    bytes.remove_prefix(kCookie.size());
    Check(bytes.size() > 4 && bytes.substr(bytes.size() - 4) == "\r\n\r\n");
    bytes.remove_suffix(4);
    Check(bytes.find_first_of("\r\n") == std::string_view::npos);
    return true;
}

bool MentionsSetCookie(std::string_view bytes) {
    constexpr std::string_view kName = "set-cookie";
    for (std::size_t at = bytes.find_first_of("sS"); at != std::string_view::npos;
         at = bytes.find_first_of("sS", at + 1)) {
        if (dyndesk::text::StartsWithNoCase(bytes.substr(at), kName)) return true;
    }
    return false;
}

// The part of the result that one request calls for, from what the server sent back to it: the
// decoded body of a reply the update accepts (a 401 too, when the handler answers it), else the
// text of the failure, which ends the result.
struct Owed {
    bool accepted = false;
    std::string text;
};

Owed OwedFor(const ServerLog::Request& request, const Limits& limits, bool handlerAnswers) {
    dyndesk::net::ReplyReader reader(limits.maxHeaderBytes, limits.maxBodyBytes);
    reader.Feed(request.reply);
    if (!reader.Done() && !reader.Failed()) {
        if (!request.waitError.empty()) return {false, "Error: " + request.waitError};
        Check(request.ended);
        reader.FeedEnd();
    }
    if (!reader.Done()) return {false, "Error: " + reader.errorMessage()};
    const dyndesk::net::Reply& reply = reader.reply();
    const std::string* contentType = reply.Find("Content-Type");
    GetResult decoded;
    decoded.status = reply.status;
    decoded.text =
        dyndesk::net::DecodeBody(reply.body, contentType ? *contentType : std::string_view{});
    using dyndesk::net::ReplyClass;
    const ReplyClass judged = dyndesk::net::ClassifyReply(reply, true);
    if (judged == ReplyClass::Accepted || (judged == ReplyClass::Challenge && handlerAnswers)) {
        return {true, decoded.text};
    }
    decoded.kind = GetResult::Kind::ProtocolFailure;
    return {false, dyndesk::net::FailureText(decoded)};
}

// The result the update owes for what the server log shows; checks each request on the way and
// that no request went out after the last one the result accounts for.
std::string Expected(uint8_t mode, bool noTime, const Limits& limits, bool handlerAnswers,
                     std::string_view scripts, const ServerLog& log) {
    std::string expected = "MajServer: OVH= ";
    std::size_t next = 0;  // the request that answers the next domain
    for (std::size_t i = 0; i < 4; ++i) {
        if ((mode & (1U << i)) == 0) continue;
        if (noTime) {
            expected += "Error: Update time limit of 0 ms exceeded.";
            break;
        }
        if (next == log.requests.size()) {  // the domain's connection was refused
            Check(!log.refusal.empty());
            expected += "Error: " + log.refusal;
            break;
        }
        const ServerLog::Request& request = log.requests[next++];
        const bool cookie = CheckRequest(request.bytes, kDomains[i]);
        Check(!cookie || (next > 1 && MentionsSetCookie(scripts)));
        const Owed owed = OwedFor(request, limits, handlerAnswers);
        expected += owed.text;
        if (!owed.accepted) break;
        expected += '\r';
    }
    Check(next == log.requests.size());
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const uint8_t options = data[1];
    const std::string_view scripts(reinterpret_cast<const char*>(data + 2), size - 2);
    MemoryServer server(PlanOf(mode, scripts));
    const ServerLog& log = server.log();

    dyndesk::settings::ProviderSettings settings{kServerName, kUser, kPassword, {}, {}, {}, {}};
    std::string* domains[] = {&settings.Domain1, &settings.Domain2, &settings.Domain3,
                              &settings.Domain4};
    for (std::size_t i = 0; i < 4; ++i) {
        if ((mode & (1U << i)) != 0) *domains[i] = kDomains[i];
    }
    const bool handlerAnswers = (options & 1) == 0;
    int challenges = 0;
    const auto onAuthorization = [&](dyndesk::net::Authentication& a, bool& handled) {
        ++challenges;
        if (handlerAnswers) dyndesk::update::IdHTTPAuthorization(kUser, kPassword, a, handled);
    };
    dyndesk::update::UpdateOptions update;
    update.defaultScheme = "http";
    if ((mode & 0x80) != 0) {
        update.limits.maxHeaderBytes = 160;
        update.limits.maxBodyBytes = 48;
    }
    const bool noTime = (options & 2) != 0;
    if (noTime) update.limits.call = std::chrono::milliseconds{0};
    update.connector = server.Connector();

    const std::string result =
        dyndesk::update::MajServer("OVH", settings, kIp, onAuthorization, update);
    Check(result == Expected(mode, noTime, update.limits, handlerAnswers, scripts, log));
    Check(log.open == 0 && !log.openedWhileOneWasOpen);
    Check(challenges <= 1);
    if (noTime) Check(log.requests.empty() && log.opened == 0);
    return 0;
}
