// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dyndesk::testsupport {

// Holds a flood back until the client is where a test wants it, and tells the client once the
// flood's first burst has reached its socket. Made by the test and shared with an Answer.
class FloodCue {
  public:
    // Client side: lets the flood begin, then waits until its first burst is in the client's
    // socket; false when the server gave up first or `most` passed.
    bool StartAndWaitForFirstBurst(std::chrono::milliseconds most);

    // Server side: waits for the start; false when `giveUp` says so first (polled briefly).
    bool WaitForStart(const std::function<bool()>& giveUp);
    // Server side: the first burst has reached the peer (true) or will not (false).
    void FirstBurst(bool delivered);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    std::optional<bool> delivered_;
};

// What the server does after it has read one request (up to the empty line that ends its head).
struct Answer {
    std::string bytes;        // written as they stand
    bool closeAfter = false;  // then close the connection
    bool resetAfter = false;  // then abort the connection (RST)
    bool silent = false;      // write nothing; keep the connection open until the server stops
    // TLS, with closeAfter: close the TCP connection without a close_notify, as a cut would.
    bool withoutCloseNotify = false;
    // TLS: write the answer followed by TLS 1.3 KeyUpdate messages in the same burst, then keep
    // sending them, a burst whenever the peer has taken the last, and answer nothing more on
    // this connection.
    bool keyUpdateFlood = false;
    // With keyUpdateFlood: the answer goes alone, and the flood waits for this cue.
    std::shared_ptr<FloodCue> floodCue = nullptr;
};

struct ServerOptions {
    bool tls = false;
    std::string certFile;  // PEM certificate chain and key, for tls
    std::string keyFile;
    bool ipv6 = false;                          // listen on ::1 rather than 127.0.0.1
    std::uint16_t port = 0;                     // 0: a free port chosen by the system
    std::chrono::milliseconds lifetime{20000};  // the server stops by itself after this
};

// A loopback HTTP server run by a test on its own thread: it accepts connections one after
// the other and answers each request from a script (or a function), recording the exact request
// bytes. When the script is used up it closes the connection at the next request. It stops when
// destroyed or when its lifetime is over, whichever comes first.
class ScriptedServer {
  public:
    ScriptedServer(ServerOptions options, std::vector<Answer> script);
    ScriptedServer(ServerOptions options,
                   std::function<Answer(const std::string& request)> respond);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const;
    // The requests received so far, each as its bytes on the wire (inside TLS for tls).
    std::vector<std::string> Requests() const;
    // Connections accepted so far (for TLS: also those whose handshake failed).
    int Connections() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A whole reply: the status line, the given header lines (each ending in CR LF), a
// "Content-Length" that fits the body, and the body.
std::string HttpReply(const std::string& statusLine, const std::string& headers,
                      const std::string& body);

// A "200 OK" answer with that body.
Answer OkAnswer(const std::string& body, const std::string& headers = "");

// A whole reply of `status` with `body`, the given header lines and "Connection: close", then
// the connection closed.
Answer Reply(int status, const std::string& body, const std::string& headers = "");

// A loopback port on which nothing listens (bound once, then released).
std::uint16_t ClosedLoopbackPort();

// Options of a plain loopback server that stops by itself after 15 s.
ServerOptions PlainServerOptions();

// The same for a TLS server with the given PEM certificate and key.
ServerOptions TlsServerOptions(const std::string& certFile, const std::string& keyFile);

}  // namespace dyndesk::testsupport
