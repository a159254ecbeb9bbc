// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The whole client in one update call (up to four GETs, as MajServer sends them) against a server
// whose bytes are the input, over in-memory connections. The call gives a text for every outcome,
// sends each domain at most one request and nothing after a failure, keeps at most one connection
// and none after the call, sends cookies only after a reply set one, and writes each request
// exactly in the update's form, in ASCII.
//
// Input: a mode byte, an options byte, then the server's scripts, one per connection, each ended
// by "~~~\n" (the last by the end of the input).
//   mode bits 0-3: which of the four domains are set; bits 4-5: the most bytes one read gets
//   (1, 7, 100 or 16384); bit 6: at the end of a script the server goes quiet instead of closing;
//   bit 7: small size limits (a 160-byte head, a 48-byte body), so that they fire.
//   options bit 0: no challenge handler (a 401 is then a failure); bit 1: a call limit of 0 ms.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/net/scripted_server.h"
#include "platform/net/basic_auth.h"
#include "platform/net/http_client.h"
#include "platform/text/ascii.h"
#include "update/dyndns_update.h"
#include "update/update_request.h"

namespace {

using dyndesk::fuzz::ScriptedServer;
using dyndesk::fuzz::ServerLog;
using dyndesk::fuzz::ServerPlan;
using dyndesk::net::GetResult;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const uint8_t options = data[1];
    const std::string_view scripts(reinterpret_cast<const char*>(data + 2), size - 2);
    ScriptedServer server(PlanOf(mode, scripts));
    const ServerLog& log = server.log();

    dyndesk::net::ClientOptions client;
    client.basic = dyndesk::net::Authentication{kUser, kPassword};
    int challenges = 0;
    if ((options & 1) == 0) {
        client.onAuthorization = [&challenges](dyndesk::net::Authentication& a, bool& handled) {
            ++challenges;
            dyndesk::update::IdHTTPAuthorization(kUser, kPassword, a, handled);
        };
    }
    if ((mode & 0x80) != 0) {
        client.limits.maxHeaderBytes = 160;
        client.limits.maxBodyBytes = 48;
    }
    const bool noTime = (options & 2) != 0;
    if (noTime) client.limits.call = std::chrono::milliseconds{0};
    client.callName = "Update";
    client.connector = server.Connector();

    // Each domain's request, checked as the call goes on.
    std::size_t requestsAtRelease = 0;
    std::string result = "MajServer: OVH= ";
    {
        dyndesk::net::HttpClient http(std::move(client));
        for (std::size_t i = 0; i < 4; ++i) {
            if ((mode & (1U << i)) == 0) continue;
            const auto url = dyndesk::update::BuildUpdateUrl(kServerName, "http", kDomains[i], kIp);
            Check(url.url.has_value());
            const std::size_t before = log.requests.size();
            const GetResult reply = http.Get(*url.url);
            Check(log.requests.size() <= before + 1);
            if (log.requests.size() > before) {
                const bool cookie = CheckRequest(log.requests.back().bytes, kDomains[i]);
                Check(!cookie || (before > 0 && MentionsSetCookie(scripts)));
            }
            if (reply.kind == GetResult::Kind::Ok) {
                result += reply.text;
                result += '\r';
                continue;
            }
            if (reply.kind == GetResult::Kind::ProtocolFailure) {
                result +=
                    "Error Code: " + std::to_string(reply.status) + "Error Message: " + reply.text;
            } else {
                Check(reply.status == -1 && !reply.text.empty());
                result += "Error: " + reply.text;
            }
            break;
        }
        requestsAtRelease = log.requests.size();
    }
    Check(log.requests.size() == requestsAtRelease);  // releasing the client sends nothing
    Check(log.open == 0 && !log.openedWhileOneWasOpen);
    Check(challenges <= 1);
    if (noTime) Check(log.requests.empty() && log.opened == 0);
    Check(result.size() >= 16);
    return 0;
}
