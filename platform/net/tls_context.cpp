#include "platform/net/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/net/openssl_error.h"
#include "platform/net/trust_store.h"

namespace dyndesk::net {

TlsContext::TlsContext() {
    ERR_clear_error();
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) {
        error_ = "TLS setup failed: " + TakeOpenSslErrors() + ".";
        return;
    }
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
    X509StorePtr roots = TrustStore::Shared().Current(error_);
    if (!roots) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
        return;
    }
    SSL_CTX_set1_cert_store(ctx_, roots.get());  // takes a reference of its own
    ERR_clear_error();
}

TlsContext::~TlsContext() {
    if (ctx_) SSL_CTX_free(ctx_);
}

}  // namespace dyndesk::net
