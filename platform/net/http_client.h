// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dyndesk::net {

class Connection;
class TlsContext;
struct Deadline;
struct Url;

// Opens the connection of a request, as Connection::Open does: null on failure, `error` set.
using Connector = std::function<std::unique_ptr<Connection>(
    const Url& url, TlsContext* tls, const Deadline& deadline, std::string& error)>;

// Time and size bounds of one client. A bound that runs out fails the request with a message
// that names it.
struct Limits {
    // To resolve the host name, open the TCP connection and run the TLS handshake.
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds exchange{20000};  // from connecting to the end of a reply
    // From the client's creation to the end of its last reply: caps every step of every request,
    // and once it has run out no request is sent.
    std::chrono::milliseconds call{30000};
    std::size_t maxHeaderBytes = std::size_t{64} * 1024;
    std::size_t maxBodyBytes = std::size_t{1024} * 1024;
};

// Credentials of an authentication challenge, UTF-8.
struct Authentication {
    std::string username;
    std::string password;
};

// Called on the first 401 reply of a client; sets the credentials and `handled`.
using ChallengeHandler = std::function<void(Authentication& authentication, bool& handled)>;

struct ClientOptions {
    std::optional<Authentication> basic;  // sent as "Authorization: Basic ..." on every request
    ChallengeHandler onAuthorization;     // none: a 401 reply is a protocol failure
    Limits limits;
    // What the client's whole life is called in the message of the call limit:
    // callName + " time limit of " + milliseconds + " ms exceeded."
    std::string callName = "Call";
    // Null: Connection::Open, the network. The fuzzers put a scripted server here; the program
    // never sets it.
    Connector connector{};
};

// Outcome of one GET: the reply body as text, a protocol failure (a reply the client does not
// accept: its status and body as text), or any other failure (a message).
struct GetResult {
    enum class Kind { Ok, ProtocolFailure, OtherFailure };
    Kind kind = Kind::OtherFailure;
    int status = -1;
    std::string text;  // UTF-8: the decoded body, or the failure's message
};

// The exception being handled as a failure other than a protocol failure: its what(), else
// "Unknown error.". Called only inside a catch block.
GetResult CurrentExceptionFailure();

// The text of a failed GET: "Error Code: " + the status in decimal + "Error Message: " + the body
// for a protocol failure, "Error: " + the message for any other.
std::string FailureText(const GetResult& failure);

// An HTTP/1.1 client for "http://" and "https://" URLs (TLS verified against the system's trusted
// roots, host name checked). Keeps one persistent connection and the cookies that replies set
// for as long as it lives; releasing it closes the connection. Not thread-safe.
class HttpClient {
  public:
    explicit HttpClient(ClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    GetResult Get(std::string_view url);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace dyndesk::net
