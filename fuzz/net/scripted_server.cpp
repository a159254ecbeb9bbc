// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "fuzz/net/scripted_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/socket_error.h"

namespace dyndesk::fuzz {
namespace {

// One connection: the script is handed out as the client reads. Bytes the client has not read
// yet count as not sent yet, so a reply that the client has read whole leaves the connection idle
// and the rest of the script answers the next request.
class ScriptedConnection final : public net::Connection {
  public:
    ScriptedConnection(std::string_view script, std::size_t index, const ServerPlan& plan,
                       ServerLog& log)
        : script_(script), index_(index), plan_(plan), log_(log) {
        ++log_.opened;
        ++log_.open;
    }
    ~ScriptedConnection() override { --log_.open; }
    ScriptedConnection(const ScriptedConnection&) = delete;
    ScriptedConnection& operator=(const ScriptedConnection&) = delete;
    ScriptedConnection(ScriptedConnection&&) = delete;
    ScriptedConnection& operator=(ScriptedConnection&&) = delete;

    bool WriteAll(std::string_view bytes, const net::Deadline& /*deadline*/,
                  std::string& /*error*/) override {
        log_.requests.push_back({index_, std::string(bytes)});
        return true;
    }

    long Read(char* buffer, std::size_t size, const net::Deadline& deadline,
              std::string& error) override {
        if (script_.empty()) {
            if (!plan_.silentEnd) return 0;
            error = deadline.message;  // a server that says nothing more: the wait runs out
            return -1;
        }
        const std::size_t n = std::min({size, plan_.chunk, script_.size()});
        std::memcpy(buffer, script_.data(), n);
        script_.remove_prefix(n);
        return static_cast<long>(n);
    }

    bool Idle() override { return !script_.empty() || plan_.silentEnd; }

  private:
    std::string_view script_;
    std::size_t index_;
    const ServerPlan& plan_;
    ServerLog& log_;
};

}  // namespace

net::Connector ScriptedServer::Connector() {
    return
        [this](const net::Url& /*url*/, net::TlsContext* /*tls*/, const net::Deadline& /*deadline*/,
               std::string& error) -> std::unique_ptr<net::Connection> {
            if (log_.open > 0) log_.openedWhileOneWasOpen = true;
            if (log_.opened >= plan_.scripts.size()) {
                error = net::SocketErrorMessage(ECONNREFUSED);
                return nullptr;
            }
            const std::size_t index = log_.opened;
            return std::make_unique<ScriptedConnection>(plan_.scripts[index], index, plan_, log_);
        };
}

}  // namespace dyndesk::fuzz
