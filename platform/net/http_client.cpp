// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/http_client.h"

#include <exception>
#include <new>
#include <optional>

#include "platform/net/basic_auth.h"
#include "platform/net/charset.h"
#include "platform/net/connection.h"
#include "platform/net/cookie_jar.h"
#include "platform/net/reply_classifier.h"
#include "platform/net/reply_reader.h"
#include "platform/net/request_writer.h"
#include "platform/net/url.h"
#include "platform/text/ascii.h"

namespace dyndesk::net {
namespace {

// "Connect time limit of 10000 ms exceeded." and the like: the failure of a bound that ran out.
std::string TimeLimitMessage(std::string_view what, std::chrono::milliseconds limit) {
    std::string message(what);
    message.append(" time limit of ").append(std::to_string(limit.count())).append(" ms exceeded.");
    return message;
}

// A failure other than a protocol failure, with its message.
GetResult OtherFailure(std::string message) {
    GetResult r;
    r.kind = GetResult::Kind::OtherFailure;
    r.status = -1;
    r.text = std::move(message);
    return r;
}

}  // namespace

GetResult CurrentExceptionFailure() {
    try {
        throw;
    } catch (const std::exception& e) {
        return OtherFailure(e.what());
    } catch (...) {
        return OtherFailure("Unknown error.");
    }
}

std::string FailureText(const GetResult& failure) {
    if (failure.kind == GetResult::Kind::ProtocolFailure) {
        return "Error Code: " + std::to_string(failure.status) + "Error Message: " + failure.text;
    }
    return "Error: " + failure.text;
}

struct HttpClient::State {
    ClientOptions options;
    std::unique_ptr<TlsContext> tls;  // made on the first https request
    std::unique_ptr<Connection> connection;
    std::string connectionKey;  // scheme, host and port of `connection`
    CookieJar cookies;
    bool challengeCalled = false;
    bool challengeHandled = false;
    Deadline callBy;  // the end of the call limit, counted from the client's creation

    GetResult Get(std::string_view text);
    // The step's own deadline, or the call's when that comes first.
    Deadline Within(std::chrono::milliseconds step, std::string message) const;

    // The steps of one GET, in their order. A step that fails sets `error` and leaves no
    // connection behind.
    bool ReuseOrOpenConnection(const Url& url, std::string& error);
    bool WriteRequest(const Url& url, const Deadline& replyBy, std::string& error);
    std::optional<Reply> ReadReply(const Deadline& replyBy, bool& leftover, std::string& error);
    void KeepCookies(const Reply& reply, const Url& url);
    void DecideKeepAlive(const Reply& reply, bool leftover);
    GetResult JudgeReply(const Reply& reply);
    bool ChallengeStep();
};

HttpClient::HttpClient(ClientOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    state_->callBy = {SteadyClock::now() + state_->options.limits.call,
                      TimeLimitMessage(state_->options.callName, state_->options.limits.call)};
}

HttpClient::~HttpClient() = default;

GetResult HttpClient::Get(std::string_view url) {
    try {
        return state_->Get(url);
    } catch (const std::bad_alloc&) {
        state_->connection.reset();
        return OtherFailure("Out of memory.");
    } catch (const std::exception& e) {
        state_->connection.reset();
        return OtherFailure(e.what());
    } catch (...) {
        state_->connection.reset();
        return OtherFailure("Unknown error.");
    }
}

GetResult HttpClient::State::Get(std::string_view text) {
    UrlParse parsed = ParseUrl(text);
    if (!parsed.url) return OtherFailure(parsed.error);
    const Url& url = *parsed.url;
    if (SteadyClock::now() >= callBy.at) {
        connection.reset();
        return OtherFailure(callBy.message);
    }
    std::string error;
    if (!ReuseOrOpenConnection(url, error)) return OtherFailure(error);
    const Deadline replyBy =
        Within(options.limits.exchange, TimeLimitMessage("Reply", options.limits.exchange));
    if (!WriteRequest(url, replyBy, error)) return OtherFailure(error);
    bool leftover = false;  // bytes after the reply: the connection cannot be reused
    const std::optional<Reply> reply = ReadReply(replyBy, leftover, error);
    if (!reply) return OtherFailure(error);
    KeepCookies(*reply, url);
    DecideKeepAlive(*reply, leftover);
    return JudgeReply(*reply);
}

Deadline HttpClient::State::Within(std::chrono::milliseconds step, std::string message) const {
    const SteadyClock::time_point at = SteadyClock::now() + step;
    if (callBy.at <= at) return callBy;
    return Deadline{at, std::move(message)};
}

// Keeps the open connection when it goes to the same scheme, host and port and is still idle;
// opens a new one otherwise.
bool HttpClient::State::ReuseOrOpenConnection(const Url& url, std::string& error) {
    const std::string key = (url.tls ? "https://" : "http://") +
                            (url.ipv6Literal ? "[" + url.host + "]" : url.host) + ":" +
                            std::to_string(url.port);
    if (connection && (connectionKey != key || !connection->Idle())) connection.reset();
    if (SteadyClock::now() >= callBy.at) {  // the check above may have taken a moment
        connection.reset();
        error = callBy.message;
        return false;
    }
    if (connection) return true;
    if (url.tls && !tls) tls = std::make_unique<TlsContext>();
    const Deadline connectBy =
        Within(options.limits.connect, TimeLimitMessage("Connect", options.limits.connect));
    connection = options.connector ? options.connector(url, tls.get(), connectBy, error)
                                   : Connection::Open(url, tls.get(), connectBy, error);
    if (!connection) return false;
    connectionKey = key;
    return true;
}

bool HttpClient::State::WriteRequest(const Url& url, const Deadline& replyBy, std::string& error) {
    RequestHead head;
    head.target = url.target;
    head.host = url.hostHeader;
    if (options.basic) {
        head.authorization =
            BasicAuthorizationValue(options.basic->username, options.basic->password);
    }
    head.cookie = cookies.HeaderFor(url.host, url.target, url.tls);
    if (connection->WriteAll(WriteGetRequest(head), replyBy, error)) return true;
    connection.reset();
    return false;
}

std::optional<Reply> HttpClient::State::ReadReply(const Deadline& replyBy, bool& leftover,
                                                  std::string& error) {
    const Limits& limits = options.limits;
    ReplyReader reader(limits.maxHeaderBytes, limits.maxBodyBytes);
    char buffer[16384];
    while (!reader.Done() && !reader.Failed()) {
        const long n = connection->Read(buffer, sizeof buffer, replyBy, error);
        if (n < 0) {
            connection.reset();
            return std::nullopt;
        }
        if (n == 0) {
            reader.FeedEnd(connection->ClosedCleanly() ? ReplyReader::End::Clean
                                                       : ReplyReader::End::Cut);
            break;
        }
        const std::size_t used = reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (used < static_cast<std::size_t>(n)) leftover = true;
    }
    if (!reader.Done()) {
        connection.reset();
        error = reader.errorMessage();
        return std::nullopt;
    }
    return reader.TakeReply();
}

void HttpClient::State::KeepCookies(const Reply& reply, const Url& url) {
    for (const Header& h : reply.headers) {
        if (text::EqualsNoCase(h.name, "Set-Cookie")) cookies.Store(h.value, url.host, url.target);
    }
}

// Closes the connection when the next request cannot go on it: the server said so, the body
// ended with the close, an HTTP/1.0 server did not offer keep-alive, or it sent more than asked.
void HttpClient::State::DecideKeepAlive(const Reply& reply, bool leftover) {
    const bool http10 = reply.version == "HTTP/1.0" && !reply.HasToken("Connection", "keep-alive");
    if (leftover || reply.bodyEndedByClose || reply.HasToken("Connection", "close") ||
        reply.HasToken("Proxy-Connection", "close") || http10) {
        connection.reset();
    }
}

GetResult HttpClient::State::JudgeReply(const Reply& reply) {
    const std::string* contentType = reply.Find("Content-Type");
    GetResult result;
    result.status = reply.status;
    result.text = DecodeBody(reply.body, contentType ? *contentType : std::string_view{});
    switch (ClassifyReply(reply, static_cast<bool>(options.onAuthorization))) {
        case ReplyClass::Accepted:
            result.kind = GetResult::Kind::Ok;
            break;
        case ReplyClass::Challenge:
            result.kind = ChallengeStep() ? GetResult::Kind::Ok : GetResult::Kind::ProtocolFailure;
            break;
        case ReplyClass::ProtocolFailure:
            result.kind = GetResult::Kind::ProtocolFailure;
            break;
    }
    return result;
}

// The handler once per client; what it hands back becomes the credentials of later requests.
// The request that drew the 401 is not sent again. True when the challenge is handled.
bool HttpClient::State::ChallengeStep() {
    if (!challengeCalled) {
        challengeCalled = true;
        Authentication authentication = options.basic ? *options.basic : Authentication{};
        bool handled = false;
        options.onAuthorization(authentication, handled);
        challengeHandled = handled;
        if (handled) options.basic = authentication;
    }
    return challengeHandled;
}

}  // namespace dyndesk::net
