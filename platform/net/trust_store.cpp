// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/trust_store.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/net/bundle_lookup.h"
#include "platform/net/openssl_error.h"

namespace dyndesk::net {
namespace {

// A variable as OpenSSL reads it (not for a set-user-ID program), else the default path.
std::string PathOf(const char* variable, const char* fallback) {
    const char* value = secure_getenv(variable);
    return value ? value : fallback;
}

TrustStore::Stamp StampOf(const std::string& path) {
    TrustStore::Stamp s;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
}

// The bundle file, then each folder of the ':'-separated list, as OpenSSL walks them.
std::vector<TrustStore::Stamp> StampsOf(const std::string& file, const std::string& dirs) {
    std::vector<TrustStore::Stamp> stamps{StampOf(file)};
    std::string_view rest = dirs;
    while (true) {
        const std::size_t colon = rest.find(':');
        stamps.push_back(StampOf(std::string(rest.substr(0, colon))));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return stamps;
}

// The lookups of OpenSSL's default verify paths, in their order, with the bundle file indexed
// rather than read whole: the file, the hashed folders, and the default store URI.
bool ReadRoots(X509_STORE* store, const std::string& file, const std::string& dirs) {
    if (!AddBundleLookup(store, file)) return false;
    X509_LOOKUP* folders = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (!folders) return false;
    X509_LOOKUP_add_dir(folders, dirs.c_str(), X509_FILETYPE_PEM);
    X509_LOOKUP* uri = X509_STORE_add_lookup(store, X509_LOOKUP_store());
    if (!uri) return false;
    X509_LOOKUP_add_store_ex(uri, nullptr, nullptr, nullptr);
    return true;
}

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool TrustStore::Stamp::operator==(const Stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && Same(modified, other.modified) && Same(changed, other.changed);
}

TrustStore::TrustStore(Clock::duration recheck, RootsReader read)
    : recheck_(recheck), read_(read ? std::move(read) : RootsReader(ReadRoots)) {
    // OpenSSL first, so that its clean-up at exit runs after this object is gone.
    OPENSSL_init_crypto(0, nullptr);
}

std::vector<TrustStore::Stamp> TrustStore::StampsOfDefaultPaths() {
    return StampsOf(PathOf(X509_get_default_cert_file_env(), X509_get_default_cert_file()),
                    PathOf(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()));
}

TrustStore& TrustStore::Shared() {
    static TrustStore store;
    return store;
}

void TrustStore::SetRecheckInterval(Clock::duration recheck) {
    std::lock_guard<std::mutex> lock(mutex_);
    recheck_ = recheck;
}

X509StorePtr TrustStore::Current(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string file = PathOf(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    const std::string dirs = PathOf(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    const bool samePaths = store_ && file == file_ && dirs == dirs_;
    const Clock::time_point now = Clock::now();
    if (!samePaths || lastReadFailed_ || now - lookedAt_ >= recheck_) {
        // Stamped before reading: a change made while reading shows at the next look.
        std::vector<Stamp> stamps = StampsOf(file, dirs);
        if (!samePaths || lastReadFailed_ || stamps != stamps_) {
            ERR_clear_error();
            X509StorePtr fresh(X509_STORE_new());
            if (!fresh || !read_(fresh.get(), file, dirs)) {
                // Not noted as looked at: the next call tries again.
                lastReadFailed_ = true;
                error = "TLS setup failed: the trusted root certificates could not be loaded (";
                error.append(TakeOpenSslErrors()).append(").");
                return nullptr;
            }
            ERR_clear_error();  // a missing default folder or file is not an error
            store_ = std::move(fresh);
            file_ = file;
            dirs_ = dirs;
            stamps_ = std::move(stamps);
            lastReadFailed_ = false;
        }
        lookedAt_ = now;
    }
    X509_STORE_up_ref(store_.get());
    return X509StorePtr(store_.get());
}

}  // namespace dyndesk::net
