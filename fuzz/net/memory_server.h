// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// A server whose bytes are given in advance, reached through in-memory connections: nothing
// sleeps and nothing touches the network. Each connection the client opens takes the next
// script; opening one more than there are scripts is refused.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/connection.h"
#include "platform/net/http_client.h"

namespace dyndesk::fuzz {

struct ServerPlan {
    std::vector<std::string_view> scripts;  // what the server sends, one per connection
    std::size_t chunk = 1;                  // the most bytes one read of the client gets
    // At the end of a script the server keeps the connection open and sends nothing more (the
    // client's read runs into its deadline) rather than closing it.
    bool silentEnd = false;
};

// What the client did, and what the server sent back, for the checks.
struct ServerLog {
    struct Request {
        std::string bytes;
        // What the client read after this request and before its next one: the reply as sent.
        std::string reply;
        // How the reading ended when the script ran out under it: the end of the stream (a
        // read gave 0), or the wait ran out with `waitError`.
        bool ended = false;
        std::string waitError;
    };
    std::vector<Request> requests;  // every write of the client, in order
    std::size_t opened = 0;
    std::size_t open = 0;  // connections not yet released
    bool openedWhileOneWasOpen = false;
    std::string refusal;  // the error of the last connection refused, if any
};

class MemoryServer {
  public:
    explicit MemoryServer(ServerPlan plan) : plan_(std::move(plan)) {}

    // The client's connector: the next script as a connection.
    net::Connector Connector();
    const ServerLog& log() const { return log_; }

  private:
    ServerPlan plan_;
    ServerLog log_;
};

}  // namespace dyndesk::fuzz
