#include "platform/net/resolver.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/net/socket_error.h"

namespace dyndesk::net {
namespace {

// A lookup run on a thread of its own, so that waiting for it can stop at the deadline. The
// thread and the waiting caller share the state; when the caller gives up, the thread finishes
// alone and the state goes with it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int code = 0;
    int errnoValue = 0;
    AddrInfoPtr result;
};

}  // namespace

bool Resolve(const Url& url, const Deadline& deadline, AddrInfoPtr& out, std::string& error) {
    addrinfo hints{};
    hints.ai_family = url.ipv6Literal ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    const std::string service = std::to_string(url.port);
    if (url.ipv6Literal || IsIpv4Literal(url.host)) {
        hints.ai_flags |= AI_NUMERICHOST;
        addrinfo* result = nullptr;
        const int rc = getaddrinfo(url.host.c_str(), service.c_str(), &hints, &result);
        if (rc != 0) {
            error = ResolverErrorMessage(rc, errno);
            return false;
        }
        out.reset(result);
        return true;
    }
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host = url.host, service, hints] {
        addrinfo* result = nullptr;
        const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
        const int savedErrno = errno;
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->code = rc;
        lookup->errnoValue = savedErrno;
        lookup->result.reset(rc == 0 ? result : nullptr);
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline.at, [&] { return lookup->done; })) {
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
