// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// Any bytes as a trust bundle file. The index points only inside the file, in order, each time at
// a certificate with the noted subject hash or one that OpenSSL cannot read, and it misses none
// that OpenSSL reads; the same certificates written out cleanly are all found again, in their
// order; and a lookup by subject name gives only certificates of that subject.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/bundle_lookup.h"
#include "platform/openssl/owned.h"

namespace {

using dyndesk::openssl::BioPtr;
using dyndesk::openssl::X509NamePtr;
using dyndesk::openssl::X509ObjectPtr;
using dyndesk::openssl::X509Ptr;
using dyndesk::openssl::X509StoreCtxPtr;
using dyndesk::openssl::X509StorePtr;

using dyndesk::net::BundleEntry;

void Check(bool condition) {
    if (!condition) std::abort();
}

// A file in memory, made once and rewritten for every input: the index reads a file by name.
class MemoryFile {
  public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {
        Check(fd_ >= 0);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& Hold(const void* data, std::size_t size) {
        Check(::ftruncate(fd_, 0) == 0);
        Check(::pwrite(fd_, data, size, 0) == static_cast<ssize_t>(size));
        return path_;
    }

  private:
    int fd_;
    std::string path_;
};

// No password for an encrypted block, as the lookup gives none.
int NoPassword(char* /*buf*/, int /*size*/, int /*writing*/, void* /*data*/) {
    return 0;
}

unsigned long HashOf(const X509* cert) {
    return X509_NAME_hash_ex(X509_get_subject_name(cert), nullptr, nullptr, nullptr);
}

// The certificates that the entries point at, read from the file the way the lookup reads them
// (a file's lines end at a NUL byte, a memory buffer's do not). An entry may point at a
// certificate damaged past its subject name, which the lookup passes over; every other one has
// the noted subject. After the last entry the file holds no certificate that OpenSSL reads.
std::vector<X509Ptr> CertificatesAt(const std::vector<BundleEntry>& entries,
                                    const std::string& path, std::size_t size) {
    std::vector<X509Ptr> certs;
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    Check(bio != nullptr);
    long previous = -1;
    for (const BundleEntry& e : entries) {
        Check(e.offset > previous && e.offset >= 0 && static_cast<std::size_t>(e.offset) < size);
        previous = e.offset;
        Check(BIO_seek(bio.get(), e.offset) == 0);
        X509Ptr cert(PEM_read_bio_X509_AUX(bio.get(), nullptr, NoPassword, nullptr));
        if (!cert) continue;
        Check(HashOf(cert.get()) == e.hash);
        certs.push_back(std::move(cert));
    }
    if (entries.empty()) Check(BIO_seek(bio.get(), 0) == 0);
    Check(X509Ptr(PEM_read_bio_X509_AUX(bio.get(), nullptr, NoPassword, nullptr)) == nullptr);
    ERR_clear_error();
    return certs;
}

// The certificates written one after the other as plain PEM blocks.
std::string CleanBundle(const std::vector<X509Ptr>& certs) {
    BioPtr out(BIO_new(BIO_s_mem()));
    for (const auto& cert : certs) Check(PEM_write_bio_X509(out.get(), cert.get()) == 1);
    char* bytes = nullptr;
    const long n = BIO_get_mem_data(out.get(), &bytes);
    return {bytes, static_cast<std::size_t>(n)};
}

// Asks a store that has only the bundle's lookup for `name`: what it gives has that subject, and
// it gives something exactly when the bundle holds a certificate of that subject.
void CheckLookup(X509_STORE_CTX* ctx, const X509_NAME* name, bool held) {
    X509ObjectPtr found(
        X509_STORE_CTX_get_obj_by_subject(ctx, X509_LU_X509, const_cast<X509_NAME*>(name)));
    Check((found != nullptr) == held);
    if (found) {
        const X509* cert = X509_OBJECT_get0_X509(found.get());
        Check(cert && X509_NAME_cmp(X509_get_subject_name(cert), name) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile bundle("bundle");
    static MemoryFile clean("clean");
    const std::string& path = bundle.Hold(data, size);
    const std::vector<BundleEntry> entries = dyndesk::net::IndexBundle(path);
    const std::vector<X509Ptr> certs = CertificatesAt(entries, path, size);

    const std::string cleanBytes = CleanBundle(certs);
    const std::vector<BundleEntry> again =
        dyndesk::net::IndexBundle(clean.Hold(cleanBytes.data(), cleanBytes.size()));
    Check(again.size() == certs.size());
    for (std::size_t i = 0; i < again.size(); ++i) Check(again[i].hash == HashOf(certs[i].get()));

    X509StorePtr store(X509_STORE_new());
    Check(store && dyndesk::net::AddBundleLookup(store.get(), path));
    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    Check(ctx && X509_STORE_CTX_init(ctx.get(), store.get(), nullptr, nullptr) == 1);
    for (const auto& cert : certs) CheckLookup(ctx.get(), X509_get_subject_name(cert.get()), true);
    // A subject the bundle cannot hold: an issuer name with one more entry.
    X509NamePtr absent(X509_NAME_new());
    Check(X509_NAME_add_entry_by_txt(absent.get(), "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("dyndesk fuzz absent"),
                                     -1, -1, 0) == 1);
    bool absentHeld = false;
    for (const auto& cert : certs) {
        absentHeld =
            absentHeld || X509_NAME_cmp(X509_get_subject_name(cert.get()), absent.get()) == 0;
    }
    CheckLookup(ctx.get(), absent.get(), absentHeld);
    // What the store keeps from the lookups are certificates of the names asked for.
    const STACK_OF(X509_OBJECT)* kept = X509_STORE_get0_objects(store.get());
    for (int i = 0; i < sk_X509_OBJECT_num(kept); ++i) {
        const X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(kept, i));
        Check(cert != nullptr);
        bool asked = X509_NAME_cmp(X509_get_subject_name(cert), absent.get()) == 0;
        for (const auto& c : certs) {
            asked = asked ||
                    X509_NAME_cmp(X509_get_subject_name(cert), X509_get_subject_name(c.get())) == 0;
        }
        Check(asked);
    }
    ERR_clear_error();
    return 0;
}
