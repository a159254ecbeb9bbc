#include "platform/net/http_client.h"

#include <exception>
#include <new>

#include "platform/net/ascii.h"
#include "platform/net/basic_auth.h"
#include "platform/net/charset.h"
#include "platform/net/connection.h"
#include "platform/net/cookie_jar.h"
#include "platform/net/reply_reader.h"
#include "platform/net/request_writer.h"
#include "platform/net/url.h"

namespace dyndesk::net {
namespace {

GetResult Other(std::string message) {
    GetResult r;
    r.kind = GetResult::Kind::OtherFailure;
    r.status = -1;
    r.text = std::move(message);
    return r;
}

std::string ConnectLimitMessage(const Limits& limits) {
    return "Connect time limit of " + std::to_string(limits.connect.count()) + " ms exceeded.";
}

std::string ExchangeLimitMessage(const Limits& limits) {
    return "Reply time limit of " + std::to_string(limits.exchange.count()) + " ms exceeded.";
}

}  // namespace

struct HttpClient::State {
    ClientOptions options;
    std::unique_ptr<TlsContext> tls;  // made on the first https request
    std::unique_ptr<Connection> connection;
    std::string connectionKey;  // scheme, host and port of `connection`
    CookieJar cookies;
    bool challengeCalled = false;
    bool challengeHandled = false;

    GetResult Get(std::string_view text);
};

HttpClient::HttpClient(ClientOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
}

HttpClient::~HttpClient() = default;

GetResult HttpClient::Get(std::string_view url) {
    try {
        return state_->Get(url);
    } catch (const std::bad_alloc&) {
        state_->connection.reset();
        return Other("Out of memory.");
    } catch (const std::exception& e) {
        state_->connection.reset();
        return Other(e.what());
    } catch (...) {
        state_->connection.reset();
        return Other("Unknown error.");
    }
}

GetResult HttpClient::State::Get(std::string_view text) {
    UrlParse parsed = ParseUrl(text);
    if (!parsed.url) return Other(parsed.error);
    const Url& url = *parsed.url;
    const Limits& limits = options.limits;

    const std::string key = (url.tls ? "https://" : "http://") +
                            (url.ipv6Literal ? "[" + url.host + "]" : url.host) + ":" +
                            std::to_string(url.port);
    if (connection && (connectionKey != key || !connection->Idle())) connection.reset();
    if (!connection) {
        if (url.tls && !tls) tls = std::make_unique<TlsContext>();
        const Deadline connectBy{SteadyClock::now() + limits.connect, ConnectLimitMessage(limits)};
        std::string error;
        connection = Connection::Open(url, tls.get(), connectBy, error);
        if (!connection) return Other(error);
        connectionKey = key;
    }
    const Deadline replyBy{SteadyClock::now() + limits.exchange, ExchangeLimitMessage(limits)};

    RequestHead head;
    head.target = url.target;
    head.host = url.hostHeader;
    if (options.basic) {
        head.authorization =
            BasicAuthorizationValue(options.basic->username, options.basic->password);
    }
    head.cookie = cookies.HeaderFor(url.host, url.target, url.tls);
    std::string error;
    if (!connection->WriteAll(WriteGetRequest(head), replyBy, error)) {
        connection.reset();
        return Other(error);
    }

    ReplyReader reader(limits.maxHeaderBytes, limits.maxBodyBytes);
    bool leftover = false;
    char buffer[16384];
    while (!reader.Done() && !reader.Failed()) {
        const long n = connection->Read(buffer, sizeof buffer, replyBy, error);
        if (n < 0) {
            connection.reset();
            return Other(error);
        }
        if (n == 0) {
            reader.FeedEnd();
            break;
        }
        const std::size_t used = reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (used < static_cast<std::size_t>(n)) leftover = true;
    }
    if (!reader.Done()) {
        connection.reset();
        return Other(reader.errorMessage());
    }
    const Reply reply = reader.TakeReply();

    for (const Header& h : reply.headers) {
        if (ascii::EqualsNoCase(h.name, "Set-Cookie")) cookies.Store(h.value, url.host, url.target);
    }
    const bool http10 = reply.version == "HTTP/1.0" && !reply.HasToken("Connection", "keep-alive");
    if (leftover || reply.bodyEndedByClose || reply.HasToken("Connection", "close") ||
        reply.HasToken("Proxy-Connection", "close") || http10) {
        connection.reset();
    }

    const std::string* contentType = reply.Find("Content-Type");
    GetResult result;
    result.status = reply.status;
    result.text = DecodeBody(reply.body, contentType ? *contentType : std::string_view{});
    const std::string* location = reply.Find("Location");
    const int s = reply.status;
    // One branch per row of the reply table, in its order, even where two rows agree.
    if (location && !location->empty() && s != 201) {  // NOLINT(bugprone-branch-clone)
        result.kind = GetResult::Kind::ProtocolFailure;
    } else if (s >= 300 && s <= 399) {
        result.kind = GetResult::Kind::ProtocolFailure;
    } else if (s >= 200 && s <= 299) {
        result.kind = GetResult::Kind::Ok;
    } else if (s == 401 && options.onAuthorization) {
        // The challenge step: the handler once per client; the request is not sent again.
        if (!challengeCalled) {
            challengeCalled = true;
            Authentication authentication = options.basic ? *options.basic : Authentication{};
            bool handled = false;
            options.onAuthorization(authentication, handled);
            challengeHandled = handled;
            if (handled) options.basic = authentication;
        }
        result.kind = challengeHandled ? GetResult::Kind::Ok : GetResult::Kind::ProtocolFailure;
    } else {
        result.kind = GetResult::Kind::ProtocolFailure;
    }
    return result;
}

}  // namespace dyndesk::net
