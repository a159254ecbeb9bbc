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

// What the client did, for the checks.
struct ServerLog {
    struct Request {
        std::size_t connection;  // index of the script it went to
        std::string bytes;
    };
    std::vector<Request> requests;  // every write of the client, in order
    std::size_t opened = 0;
    std::size_t open = 0;  // connections not yet released
    bool openedWhileOneWasOpen = false;
};

class ScriptedServer {
  public:
    explicit ScriptedServer(ServerPlan plan) : plan_(std::move(plan)) {}

    // The client's connector: the next script as a connection.
    net::Connector Connector();
    const ServerLog& log() const { return log_; }

  private:
    ServerPlan plan_;
    ServerLog log_;
};

}  // namespace dyndesk::fuzz
