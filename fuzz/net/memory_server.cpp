// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "fuzz/net/memory_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/socket_error.h"

namespace dyndesk::fuzz {
namespace {

// One connection: the script is handed out as the client reads. Bytes the client has not read
// yet count as not sent yet, so a reply that the client has read whole leaves the connection idle
// and the rest of the script answers the next request.
class MemoryConnection final : public net::Connection {
  public:
    MemoryConnection(std::string_view script, const ServerPlan& plan, ServerLog& log)
        : script_(script), plan_(plan), log_(log) {
        ++log_.opened;
        ++log_.open;
    }
    ~MemoryConnection() override { --log_.open; }
    MemoryConnection(const MemoryConnection&) = delete;
    MemoryConnection& operator=(const MemoryConnection&) = delete;
    MemoryConnection(MemoryConnection&&) = delete;
    MemoryConnection& operator=(MemoryConnection&&) = delete;

    bool WriteAll(std::string_view bytes, const net::Deadline& /*deadline*/,
                  std::string& /*error*/) override {
        log_.requests.push_back({std::string(bytes), {}, false, {}});
        last_ = log_.requests.size() - 1;
        return true;
    }

    long Read(char* buffer, std::size_t size, const net::Deadline& deadline,
              std::string& error) override {
        ServerLog::Request& request = log_.requests.at(last_);
        if (script_.empty()) {
            if (!plan_.silentEnd) {
                request.ended = true;
                return 0;
            }
            error = deadline.message;  // a server that says nothing more: the wait runs out
            request.waitError = error;
            return -1;
        }
        const std::size_t n = std::min({size, plan_.chunk, script_.size()});
        std::memcpy(buffer, script_.data(), n);
        request.reply.append(script_.data(), n);
        script_.remove_prefix(n);
        return static_cast<long>(n);
    }

    bool Idle() override { return !script_.empty() || plan_.silentEnd; }
    bool ClosedCleanly() const override { return true; }

  private:
    std::string_view script_;
    std::size_t last_ = 0;  // the request the bytes read now answer
    const ServerPlan& plan_;
    ServerLog& log_;
};

}  // namespace

net::Connector MemoryServer::Connector() {
    return
        [this](const net::Url& /*url*/, net::TlsContext* /*tls*/, const net::Deadline& /*deadline*/,
               std::string& error) -> std::unique_ptr<net::Connection> {
            if (log_.open > 0) log_.openedWhileOneWasOpen = true;
            if (log_.opened >= plan_.scripts.size()) {
                error = net::SocketErrorMessage(ECONNREFUSED);
                log_.refusal = error;
                return nullptr;
            }
            return std::make_unique<MemoryConnection>(plan_.scripts[log_.opened], plan_, log_);
        };
}

}  // namespace dyndesk::fuzz
