// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/bundle_lookup.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/openssl/owned.h"

namespace dyndesk::net {
namespace {

using openssl::BioPtr;
using openssl::X509NamePtr;
using openssl::X509Ptr;

// The bundle's file and where each of its certificates starts.
struct BundleIndex {
    std::string file;
    std::vector<BundleEntry> entries;
};

// A bundle's certificates are never encrypted: a block that asks for a password gets none, where
// OpenSSL's default would ask on the terminal and wait for an answer.
int NoPassword(char* /*buf*/, int /*size*/, int /*writing*/, void* /*data*/) {
    return 0;
}

unsigned long NameHash(const X509_NAME* name) {
    return X509_NAME_hash_ex(name, nullptr, nullptr, nullptr);
}

// One DER element: its tag, and where its contents and the element end.
struct Element {
    int tag = 0;
    int tagClass = 0;
    bool constructed = false;
    const unsigned char* contents = nullptr;
    const unsigned char* end = nullptr;
};

// Reads the element at `p`, which must end by `end`; false for a damaged or indefinite length.
bool ReadElement(const unsigned char* p, const unsigned char* end, Element& e) {
    long length = 0;
    const unsigned char* contents = p;
    const int info = ASN1_get_object(&contents, &length, &e.tag, &e.tagClass, end - p);
    if ((info & 0x80) != 0 || (info & 0x01) != 0) return false;
    e.constructed = (info & V_ASN1_CONSTRUCTED) != 0;
    e.contents = contents;
    e.end = contents + length;
    return true;
}

bool IsUniversal(const Element& e, int tag, bool constructed) {
    return e.tagClass == V_ASN1_UNIVERSAL && e.tag == tag && e.constructed == constructed;
}

// The subject name's hash of the certificate in `der`, read by walking the certificate's first
// fields instead of decoding it whole: decoding the public key is what makes reading a full
// certificate slow, and the index needs only the name. Nothing when the walk fails.
std::optional<unsigned long> SubjectHashOf(const unsigned char* der, long size) {
    const unsigned char* const end = der + size;
    Element cert;
    Element tbs;
    Element field;
    if (!ReadElement(der, end, cert) || !IsUniversal(cert, V_ASN1_SEQUENCE, true)) return {};
    if (!ReadElement(cert.contents, cert.end, tbs) || !IsUniversal(tbs, V_ASN1_SEQUENCE, true))
        return {};
    const unsigned char* p = tbs.contents;
    if (!ReadElement(p, tbs.end, field)) return {};
    if (field.tagClass == V_ASN1_CONTEXT_SPECIFIC && field.tag == 0 && field.constructed) {
        p = field.end;  // the version
        if (!ReadElement(p, tbs.end, field)) return {};
    }
    // The serial number, then the signature's algorithm, the issuer and the validity.
    if (!IsUniversal(field, V_ASN1_INTEGER, false)) return {};
    p = field.end;
    for (int i = 0; i < 3; ++i) {
        if (!ReadElement(p, tbs.end, field) || !IsUniversal(field, V_ASN1_SEQUENCE, true))
            return {};
        p = field.end;
    }
    const unsigned char* subject = p;
    if (!ReadElement(subject, tbs.end, field) || !IsUniversal(field, V_ASN1_SEQUENCE, true))
        return {};
    X509NamePtr name(d2i_X509_NAME(nullptr, &subject, field.end - subject));
    if (!name || subject != field.end) return {};
    return NameHash(name.get());
}

// The subject name's hash of the certificate in `der` as OpenSSL's full decoding reads it: for
// the rare certificate that the walk above cannot read (a length of the older, indefinite form,
// say).
std::optional<unsigned long> DecodedSubjectHashOf(const unsigned char* der, long size) {
    X509Ptr cert(d2i_X509_AUX(nullptr, &der, size));
    if (!cert) return {};
    return NameHash(X509_get_subject_name(cert.get()));
}

}  // namespace

std::vector<BundleEntry> IndexBundle(const std::string& file) {
    std::vector<BundleEntry> entries;
    BioPtr bio(BIO_new_file(file.c_str(), "r"));
    if (!bio) return entries;
    while (true) {
        const long offset = BIO_tell(bio.get());
        // The next plain or "TRUSTED" certificate block, found as OpenSSL's file lookup finds
        // it: other blocks are passed over.
        unsigned char* data = nullptr;
        char* blockName = nullptr;
        long size = 0;
        if (PEM_bytes_read_bio(&data, &size, &blockName, PEM_STRING_X509_TRUSTED, bio.get(),
                               NoPassword, nullptr) != 1)
            break;
        const openssl::MemoryPtr<unsigned char> der(data);
        const openssl::MemoryPtr<char> named(blockName);
        std::optional<unsigned long> hash = SubjectHashOf(der.get(), size);
        if (!hash) hash = DecodedSubjectHashOf(der.get(), size);
        if (!hash) break;
        entries.push_back({*hash, offset});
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

// The store's own certificate named `name`, or null. The pointer is the store's: it lives as long
// as the store, whichever thread put it there.
X509* StoredCertificate(X509_STORE* store, const X509_NAME* name) {
    if (X509_STORE_lock(store) != 1) return nullptr;
    const X509_OBJECT* object =
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
    X509* cert = object ? X509_OBJECT_get0_X509(object) : nullptr;
    X509_STORE_unlock(store);
    return cert;
}

// Reads the bundle's certificates named `name` into the store; the answer is the store's own
// certificate of that name, which another thread's lookup may have put there first. A
// certificate whose name differs from its noted hash (the file changed since it was read) is
// left out; the store is read anew once the change is noticed.
int BySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
              X509_OBJECT* result) {
    const BundleIndex* index = IndexIn(lookup);
    if (type != X509_LU_X509 || !index || !name) return 0;
    const unsigned long hash = NameHash(name);
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    BioPtr bio;
    for (const BundleEntry& e : index->entries) {
        if (e.hash != hash) continue;
        if (!bio) bio.reset(BIO_new_file(index->file.c_str(), "r"));
        if (!bio || BIO_seek(bio.get(), e.offset) < 0) break;
        const X509Ptr cert(PEM_read_bio_X509_AUX(bio.get(), nullptr, NoPassword, nullptr));
        if (!cert || X509_NAME_cmp(X509_get_subject_name(cert.get()), name) != 0) continue;
        X509_STORE_add_cert(store, cert.get());  // the store takes a reference of its own
    }
    ERR_clear_error();
    X509* stored = StoredCertificate(store, name);
    if (!stored || X509_OBJECT_set1_X509(result, stored) != 1) return 0;
    // The answer borrows the store's reference, as OpenSSL's own lookups give it: the caller
    // takes a reference of its own. set1 took one for the answer; it goes back here.
    X509_free(stored);
    return 1;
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
