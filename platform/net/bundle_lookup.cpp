// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/bundle_lookup.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <vector>

namespace dyndesk::net {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The bundle's file and where each of its certificates starts.
struct BundleIndex {
    std::string file;
    std::vector<BundleEntry> entries;
};

unsigned long NameHash(const X509_NAME* name) {
    return X509_NAME_hash_ex(name, nullptr, nullptr, nullptr);
}

}  // namespace

std::vector<BundleEntry> IndexBundle(const std::string& file) {
    std::vector<BundleEntry> entries;
    BioPtr bio(BIO_new_file(file.c_str(), "r"));
    if (!bio) return entries;
    while (true) {
        const long offset = BIO_tell(bio.get());
        // Plain and "TRUSTED" certificates, as OpenSSL's file lookup reads them.
        X509Ptr cert(PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr));
        if (!cert) break;
        entries.push_back({NameHash(X509_get_subject_name(cert.get())), offset});
    }
    ERR_clear_error();  // the end of the file
    return entries;
}

namespace {

BundleIndex* IndexIn(X509_LOOKUP* lookup) {
    return static_cast<BundleIndex*>(X509_LOOKUP_get_method_data(lookup));
}

void FreeIndex(X509_LOOKUP* lookup) {
    std::unique_ptr<BundleIndex> owned(IndexIn(lookup));
    X509_LOOKUP_set_method_data(lookup, nullptr);
}

// Reads the bundle's certificates named `name` into the store; the first one found is the
// answer. A certificate whose name differs from its noted hash (the file changed since it was
// read) is left out; the store is read anew once the change is noticed.
int BySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
              X509_OBJECT* result) {
    const BundleIndex* index = IndexIn(lookup);
    if (type != X509_LU_X509 || !index || !name) return 0;
    const unsigned long hash = NameHash(name);
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    BioPtr bio;
    int found = 0;
    for (const BundleEntry& e : index->entries) {
        if (e.hash != hash) continue;
        if (!bio) bio.reset(BIO_new_file(index->file.c_str(), "r"));
        if (!bio || BIO_seek(bio.get(), e.offset) < 0) break;
        X509Ptr cert(PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr));
        if (!cert || X509_NAME_cmp(X509_get_subject_name(cert.get()), name) != 0) continue;
        if (X509_STORE_add_cert(store, cert.get()) != 1) continue;
        if (!found && X509_OBJECT_set1_X509(result, cert.get()) == 1) {
            // The answer borrows the store's reference, as OpenSSL's own lookups give it: the
            // caller takes a reference of its own.
            X509_free(cert.get());
            found = 1;
        }
    }
    ERR_clear_error();
    return found;
}

// The method, made once and kept for the life of the process: stores made from it may live
// until the very end.
X509_LOOKUP_METHOD* Method() {
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("dyndesk bundle index");
        if (m) {
            X509_LOOKUP_meth_set_free(m, FreeIndex);
            X509_LOOKUP_meth_set_get_by_subject(m, BySubject);
        }
        return m;
    }();
    return method;
}

}  // namespace

bool AddBundleLookup(X509_STORE* store, const std::string& file) {
    X509_LOOKUP_METHOD* method = Method();
    if (!method) return false;
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, method);
    if (!lookup) return false;
    auto index = std::make_unique<BundleIndex>();
    index->file = file;
    index->entries = IndexBundle(file);
    X509_LOOKUP_set_method_data(lookup, index.release());  // freed by FreeIndex
    return true;
}

}  // namespace dyndesk::net
