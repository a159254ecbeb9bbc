// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// One TCP connection, plain or TLS, with every blocking step bounded by a deadline.

#include <memory>
#include <string>
#include <string_view>

#include "platform/net/deadline.h"
#include "platform/net/tls_context.h"
#include "platform/net/url.h"

namespace dyndesk::net {

// The seam of the HTTP client: what it needs of a connection. Open gives the network's; the
// fuzzers' scripted server gives one that carries the bytes in memory.
class Connection {
  public:
    // Resolves url.host (IPv4, or IPv6 for a bracketed literal), connects to url.port and, for a
    // TLS URL, runs the handshake with SNI and the host check. Null on failure, with `error` set.
    static std::unique_ptr<Connection> Open(const Url& url, TlsContext* tls,
                                            const Deadline& deadline, std::string& error);
    Connection() = default;
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&) = delete;
    Connection& operator=(Connection&&) = delete;

    virtual bool WriteAll(std::string_view bytes, const Deadline& deadline, std::string& error) = 0;
    // Bytes read (> 0), 0 at the end of the stream, -1 on failure (`error` set).
    virtual long Read(char* buffer, std::size_t size, const Deadline& deadline,
                      std::string& error) = 0;
    // True when the connection can carry another request: the peer has neither closed it nor
    // sent anything unasked. Never waits; over TLS it takes only a few kilobytes of records that
    // carry no data, and more than that is "not idle".
    virtual bool Idle() = 0;
    // After Read gave the end of the stream: true when that end is the stream's proper close,
    // always over plain TCP, over TLS only when the peer sent close_notify. A TLS stream that
    // just stops may have been cut by anyone on the path.
    virtual bool ClosedCleanly() const = 0;
};

}  // namespace dyndesk::net
