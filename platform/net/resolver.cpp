// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/resolver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/socket_error.h"

namespace dyndesk::net {
namespace {

// One name lookup, shared by the caller that waits for it and the worker that runs it. When the
// caller gives up at its deadline, it says so; a worker then skips the lookup if it has not begun,
// or finishes it alone, and the lookup goes with the last of the two.
struct Lookup {
    std::string host;
    std::string service;
    addrinfo hints{};

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    int code = 0;
    int errnoValue = 0;
    AddrInfoPtr result;
};

// The threads that run name lookups, so that waiting for one can stop at the caller's deadline
// without a thread made for every lookup. A worker stays for the next lookup; one stuck in the
// system's resolver past its caller's deadline does not hold up the next, which another worker
// takes. At most kMaxWorkers run; a worker left idle for kIdle ends. A worker holds nothing of a
// lookup once it is done with it.
class LookupWorkers {
  public:
    static constexpr int kMaxWorkers = 8;
    static constexpr std::chrono::seconds kIdle{60};

    // The workers of this process (a child made by fork has none of its parent's threads).
    static LookupWorkers& Current();

    void Submit(std::shared_ptr<Lookup> lookup);

  private:
    explicit LookupWorkers(pid_t owner) : owner_(owner) {}
    void Work();
    static void Run(Lookup& lookup);

    const pid_t owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Lookup>> queue_;
    int workers_ = 0;
    int idle_ = 0;
};

LookupWorkers& LookupWorkers::Current() {
    // Never freed: a worker may still be waiting on it when the process ends.
    static std::atomic<LookupWorkers*> current{nullptr};
    LookupWorkers* workers = current.load(std::memory_order_acquire);
    const pid_t self = ::getpid();
    while (!workers || workers->owner_ != self) {
        // A fork's child leaves its parent's workers be: their threads are not in it, and their
        // lock may have been held when it forked.
        std::unique_ptr<LookupWorkers> fresh(new LookupWorkers(self));
        if (current.compare_exchange_strong(workers, fresh.get(), std::memory_order_acq_rel))
            workers = fresh.release();
    }
    return *workers;
}

void LookupWorkers::Submit(std::shared_ptr<Lookup> lookup) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(lookup));
    if (idle_ >= static_cast<int>(queue_.size())) {  // an idle worker for each waiting lookup
        wake_.notify_one();
        return;
    }
    if (workers_ >= kMaxWorkers) return;  // all stuck: the lookup waits for one, or times out
    ++workers_;
    std::thread([this] { Work(); }).detach();
}

void LookupWorkers::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        ++idle_;
        const bool woken = wake_.wait_for(lock, kIdle, [this] { return !queue_.empty(); });
        --idle_;
        if (!woken) break;
        std::shared_ptr<Lookup> lookup = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        Run(*lookup);
        lookup.reset();
        lock.lock();
    }
    --workers_;
}

void LookupWorkers::Run(Lookup& lookup) {
    {
        std::lock_guard<std::mutex> lock(lookup.mutex);
        if (lookup.abandoned) return;
    }
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(lookup.host.c_str(), lookup.service.c_str(), &lookup.hints, &result);
    const int savedErrno = errno;
    AddrInfoPtr owned(rc == 0 ? result : nullptr);
    std::lock_guard<std::mutex> lock(lookup.mutex);
    lookup.code = rc;
    lookup.errnoValue = savedErrno;
    if (!lookup.abandoned) lookup.result = std::move(owned);
    lookup.done = true;
    lookup.finished.notify_all();
}

addrinfo Hints(const Url& url) {
    addrinfo hints{};
    hints.ai_family = url.ipv6Literal ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    return hints;
}

// A literal needs no lookup: it is converted on the caller's thread.
bool ConvertLiteral(const Url& url, AddrInfoPtr& out, std::string& error) {
    addrinfo hints = Hints(url);
    hints.ai_flags |= AI_NUMERICHOST;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(url.host.c_str(), std::to_string(url.port).c_str(), &hints, &result);
    if (rc != 0) {
        error = ResolverErrorMessage(rc, errno);
        return false;
    }
    out.reset(result);
    return true;
}

}  // namespace

bool Resolve(const Url& url, const Deadline& deadline, AddrInfoPtr& out, std::string& error) {
    if (url.ipv6Literal || IsIpv4Literal(url.host)) return ConvertLiteral(url, out, error);
    auto lookup = std::make_shared<Lookup>();
    lookup->host = url.host;
    lookup->service = std::to_string(url.port);
    lookup->hints = Hints(url);
    LookupWorkers::Current().Submit(lookup);
    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline.at, [&] { return lookup->done; })) {
        lookup->abandoned = true;
        error = deadline.message;
        return false;
    }
    if (lookup->code != 0) {
        error = ResolverErrorMessage(lookup->code, lookup->errnoValue);
        return false;
    }
    out = std::move(lookup->result);
    return true;
}

}  // namespace dyndesk::net
