// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <mutex>

#include "platform/net/openssl_error.h"
#include "platform/net/trust_store.h"
#include "platform/openssl/owned.h"

namespace dyndesk::net {
namespace {

// The client settings over the current roots, made again only when the roots change: making a
// context costs more than the rest of a call's TLS setup. It holds no session (cache off, no
// tickets), so nothing of one connection is left in it for the next.
class ClientContexts {
  public:
    // A reference to the context over `roots`; null with `error` set when it cannot be made.
    SSL_CTX* For(X509StorePtr roots, std::string& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ctx_ || roots.get() != roots_.get()) {
            ERR_clear_error();
            openssl::SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
            if (!ctx) {
                error = "TLS setup failed: ";
                error.append(TakeOpenSslErrors()).append(".");
                return nullptr;
            }
            SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
            SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
            SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
            SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
            SSL_CTX_set1_cert_store(ctx.get(), roots.get());  // takes a reference of its own
            ctx_ = std::move(ctx);
            roots_ = std::move(roots);
        }
        SSL_CTX_up_ref(ctx_.get());
        return ctx_.get();
    }

  private:
    std::mutex mutex_;
    X509StorePtr roots_;
    openssl::SslCtxPtr ctx_;
};

}  // namespace

TlsContext::TlsContext() {
    X509StorePtr roots = TrustStore::Shared().Current(error_);
    static ClientContexts contexts;  // made after the store, so gone before it at exit
    if (roots) ctx_ = contexts.For(std::move(roots), error_);
    ERR_clear_error();
}

TlsContext::~TlsContext() {
    if (ctx_) SSL_CTX_free(ctx_);
}

}  // namespace dyndesk::net
