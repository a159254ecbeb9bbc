// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The trusted root certificates, read once and shared by every TLS client of the process.

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/openssl/owned.h"

namespace dyndesk::net {

// One reference to a store (OpenSSL counts them; the store goes with the last one).
using openssl::X509StorePtr;

// The roots of OpenSSL's default verify paths: the bundle file and the hashed certificate
// folders that SSL_CERT_FILE and SSL_CERT_DIR name, else OpenSSL's built-in ones. They are read
// on the first call of Current(), and read again when the variables name other paths, or when
// the files have changed (their size, times or identity), which is looked at no more than once
// per recheck interval. Only the roots are shared: each TLS context takes a reference to the
// store and keeps its own sessions, connections and everything else. Thread-safe.
class TrustStore {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kDefaultRecheck{60};

    // Reads the roots of the bundle file and the ':'-separated folders into a new store; false
    // when the store could not take them.
    using RootsReader =
        std::function<bool(X509_STORE* store, const std::string& file, const std::string& dirs)>;

    // `read` is a seam for tests; the default reads OpenSSL's default verify paths.
    explicit TrustStore(Clock::duration recheck = kDefaultRecheck, RootsReader read = {});
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // The one store of the process, made on first use.
    static TrustStore& Shared();

    // A reference to the current roots; null when they could not be read, with `error` set.
    X509StorePtr Current(std::string& error);

    // How long a look at the files holds; the next call after that looks again.
    void SetRecheckInterval(Clock::duration recheck);

    // The size, times and identity of one path, or that it is missing.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp& other) const;
    };
    // Those of OpenSSL's default verify paths in this process's environment now: the bundle
    // file, then each certificate folder. Another list means that the roots may have changed.
    static std::vector<Stamp> StampsOfDefaultPaths();

  private:
    std::mutex mutex_;
    Clock::duration recheck_;
    RootsReader read_;
    X509StorePtr store_;
    std::string file_, dirs_;       // the paths that store_ was read from
    std::vector<Stamp> stamps_;     // theirs when they were read or last looked at
    Clock::time_point lookedAt_{};  // the last look that found the roots read and current
    bool lastReadFailed_ = false;   // then the next call reads again, whatever the interval
};

}  // namespace dyndesk::net
