// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// OpenSSL objects owned by std::unique_ptr: one alias per kind, each freed by its own free
// function. Every owner of an OpenSSL object in the tree takes its alias from here.

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace dyndesk::openssl {

// Frees the object with `Free`, OpenSSL's function for its kind.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* object) const {
        Free(object);
    }
};

using BioPtr = std::unique_ptr<BIO, FreeWith<BIO_free>>;
using SslPtr = std::unique_ptr<SSL, FreeWith<SSL_free>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, FreeWith<SSL_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, FreeWith<X509_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, FreeWith<X509_NAME_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, FreeWith<X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, FreeWith<X509_STORE_CTX_free>>;
using X509ObjectPtr = std::unique_ptr<X509_OBJECT, FreeWith<X509_OBJECT_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, FreeWith<EVP_CIPHER_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;

// Memory that OpenSSL allocated for the caller (OPENSSL_malloc): a DER buffer, a name, a path.
struct MemoryFree {
    void operator()(void* memory) const { OPENSSL_free(memory); }
};
template <typename T>
using MemoryPtr = std::unique_ptr<T, MemoryFree>;

}  // namespace dyndesk::openssl
