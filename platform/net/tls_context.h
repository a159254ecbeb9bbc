// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The TLS client context that the HTTP clients of the process share.

#include <string>

struct ssl_ctx_st;
using SSL_CTX = ssl_ctx_st;  // as OpenSSL declares it

namespace dyndesk::net {

// The TLS client settings of every HTTP client: the process's shared trusted roots (TrustStore,
// which follows OpenSSL's default verify paths, so SSL_CERT_FILE and SSL_CERT_DIR apply), peer
// verification on, TLS 1.2 at least, and no session kept: no session cache and no tickets, so
// that no connection resumes an earlier one. The settings are one OpenSSL context shared by the
// clients while the roots stay the same (it holds nothing of any connection); each connection
// makes its own SSL object from it.
class TlsContext {
  public:
    TlsContext();
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    // Null when the context could not be made; error() tells why.
    SSL_CTX* get() const { return ctx_; }
    const std::string& error() const { return error_; }

  private:
    SSL_CTX* ctx_ = nullptr;
    std::string error_;
};

}  // namespace dyndesk::net
