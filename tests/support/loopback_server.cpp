// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tests/support/loopback_listener.h"

namespace dyndesk::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// How long a connection that the server closed politely may still be drained before it is
// dropped, and how long a TLS handshake may take.
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr std::chrono::milliseconds kHandshakeTime{5000};
// KeyUpdate messages per burst of a flooding connection (27 bytes each on the wire): more than
// a client takes without waiting, few enough that making one is quick.
constexpr int kKeyUpdatesPerBurst = 500;

// Milliseconds from now until `until`, at least 0, at most a minute (then the caller looks again).
int MillisUntil(Clock::time_point until) {
    // duration_cast truncates, and the +1 rounds up so poll does not wake just before the instant
    // and spin with a zero timeout; for example, 0.4 ms left casts to 0 and waits 1 ms.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left < 0) return 0;
    if (left > 60000) return 60000;
    return static_cast<int>(left) + 1;
}

// Reads errno when it is called, so it must be built right after the failing call.
std::runtime_error SystemError(const char* what) {
    return std::runtime_error(std::string("ScriptedServer: ") + what + ": " + std::strerror(errno));
}

// One accepted socket with its TLS session and buffers; mode decides what Serve does with readable
// data, and dead marks it for removal once the current poll round is over.
struct Connection {
    // Serving parses and answers request heads, Silent reads and discards, Closing drains until
    // drainUntil, and Flooding keeps sending KeyUpdate bursts.
    enum class Mode { Serving, Silent, Closing, Flooding };
    int fd = -1;
    SSL* ssl = nullptr;
    // Bytes read but not yet making up a complete request head; whatever follows a head stays here
    // as the start of the next request.
    std::string input;
    std::string output;  // Flooding: bytes of the current burst not yet sent
    Mode mode = Mode::Serving;
    // Only used in Closing mode; Run drops the connection once this time passes.
    Clock::time_point drainUntil{};
    // Set by Drop; Run erases dead entries only after its loop over conns, so that loop never
    // walks a removed element.
    bool dead = false;
};

}  // namespace

// Everything shared by the server thread and the owning object; it lives on the heap behind
// state_, so the `this` captured by the thread stays valid until Stop has joined it.
struct ScriptedServer::State {
    ServerOptions options;
    // Gives the answer for one request head; nullopt makes the server close that connection
    // politely.
    std::function<std::optional<Answer>(const std::string&)> next;

    int listenFd = -1;
    // Self-pipe: Stop writes a byte to wake[1], so every poll that watches wake[0] returns at
    // once.
    int wake[2] = {-1, -1};
    std::uint16_t port = 0;
    SSL_CTX* ctx = nullptr;
    // Absolute end of the server's life; Stopping turns true after it even when Stop is never
    // called.
    Clock::time_point deadline;

    // Guards requests only, which the server thread appends to and Requests() copies from the
    // test's thread.
    mutable std::mutex mutex;
    std::vector<std::string> requests;
    // Counted at accept, before any handshake, so connections dropped by a failed handshake are
    // included.
    std::atomic<int> connections{0};
    std::atomic<bool> stop{false};

    // Touched only by the server thread while it runs; the destructor reaches it only after the
    // thread has been joined.
    std::list<Connection> conns;
    std::thread thread;

    // Run already closes the connections and listenFd before it returns, so here they matter when
    // Start throws before the thread exists; the wake pipe and ctx are freed only here.
    ~State() {
        for (auto& c : conns) Drop(c);
        if (listenFd >= 0) close(listenFd);
        for (int fd : wake)
            if (fd >= 0) close(fd);
        if (ctx) SSL_CTX_free(ctx);
    }

    bool Stopping() const { return stop.load() || Clock::now() >= deadline; }

    // The SSL is freed before its descriptor is closed, and both fields are reset, so a second
    // Drop on the same connection does nothing more.
    void Drop(Connection& c) {
        if (c.ssl) {
            SSL_free(c.ssl);
            c.ssl = nullptr;
        }
        if (c.fd >= 0) {
            close(c.fd);
            c.fd = -1;
        }
        c.dead = true;
    }

    // Waits until fd is ready for `events`, the server stops, or `until` passes.
    bool WaitFor(int fd, short events, Clock::time_point until) {
        while (!Stopping()) {
            if (Clock::now() >= until) return false;
            pollfd fds[2] = {{fd, events, 0}, {wake[0], POLLIN, 0}};
            int r = poll(fds, 2, MillisUntil(std::min(until, deadline)));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;
            // The wake byte is never read back, so after Stop every later wait returns false at
            // once.
            if (fds[1].revents) return false;
            if (fds[0].revents) return true;
        }
        return false;
    }

    // The accepted socket is non-blocking, so SSL_accept returns WANT_READ or WANT_WRITE until the
    // peer answers; the loop waits at most kHandshakeTime, and meanwhile the server thread serves
    // no other connection.
    bool Handshake(Connection& c) {
        c.ssl = SSL_new(ctx);
        if (!c.ssl) return false;
        SSL_set_fd(c.ssl, c.fd);
        auto until = Clock::now() + kHandshakeTime;
        for (;;) {
            int r = SSL_accept(c.ssl);
            if (r == 1) return true;
            int err = SSL_get_error(c.ssl, r);
            if (err == SSL_ERROR_WANT_READ) {
                if (!WaitFor(c.fd, POLLIN, until)) break;
            } else if (err == SSL_ERROR_WANT_WRITE) {
                if (!WaitFor(c.fd, POLLOUT, until)) break;
            } else {
                break;
            }
        }
        // Empties this thread's OpenSSL error queue so that a later SSL_get_error is not misled by
        // leftovers from the failed handshake.
        ERR_clear_error();
        return false;
    }

    // The listening socket is non-blocking, so the loop takes every pending connection and ends on
    // EAGAIN.
    void Accept() {
        for (;;) {
            int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;  // EAGAIN, or a connection that vanished before we took it
            }
            connections.fetch_add(1);
            int one = 1;
            // Disables Nagle so each small answer leaves at once instead of waiting for the peer's
            // acknowledgement.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Connection c;
            c.fd = fd;
            if (ctx && !Handshake(c)) {
                Drop(c);
                continue;
            }
            // Connection has no destructor, so the moved-from local leaves the descriptor and SSL
            // open; the list entry now owns them.
            conns.push_back(std::move(c));
        }
    }

    // Loops until all bytes are taken, waiting on the non-blocking socket when it is full; returns
    // false on stop, when the server deadline passes or on any other error, and the caller then
    // drops the connection.
    bool WriteAll(Connection& c, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (Stopping()) return false;
            const char* p = bytes.data() + done;
            std::size_t left = bytes.size() - done;
            if (c.ssl) {
                std::size_t written = 0;
                int r = SSL_write_ex(c.ssl, p, left, &written);
                if (r == 1) {
                    done += written;
                    continue;
                }
                int err = SSL_get_error(c.ssl, r);
                ERR_clear_error();
                if (err == SSL_ERROR_WANT_WRITE) {
                    if (!WaitFor(c.fd, POLLOUT, deadline)) return false;
                } else if (err == SSL_ERROR_WANT_READ) {
                    if (!WaitFor(c.fd, POLLIN, deadline)) return false;
                } else {
                    return false;
                }
            } else {
                // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of SIGPIPE.
                ssize_t n = send(c.fd, p, left, MSG_NOSIGNAL);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    if (!WaitFor(c.fd, POLLOUT, deadline)) return false;
                } else {
                    return false;
                }
            }
        }
        return true;
    }

    // What OpenSSL writes for `bytes` (may be empty) and then kKeyUpdatesPerBurst KeyUpdate
    // messages, caught in memory so that they leave in one burst.
    static std::string KeyUpdateBurst(Connection& c, const std::string& bytes) {
        // The extra reference is the one the final SSL_set0_wbio takes over, since set0 consumes a
        // reference of the BIO it is given and releases the BIO it replaces.
        BIO* socketBio = SSL_get_wbio(c.ssl);
        BIO_up_ref(socketBio);
        BIO* memory = BIO_new(BIO_s_mem());
        SSL_set0_wbio(c.ssl, memory);  // the socket's BIO stays the read side
        std::size_t written = 0;
        if (!bytes.empty()) SSL_write_ex(c.ssl, bytes.data(), bytes.size(), &written);
        for (int i = 0; i < kKeyUpdatesPerBurst; ++i) {
            // Each call queues a KeyUpdate that asks no update back and SSL_do_handshake writes it
            // into the memory BIO; the loop stops at the first failure, so a burst may hold fewer.
            if (SSL_key_update(c.ssl, SSL_KEY_UPDATE_NOT_REQUESTED) != 1) break;
            if (SSL_do_handshake(c.ssl) != 1) break;
        }
        ERR_clear_error();
        char* data = nullptr;
        const long size = BIO_get_mem_data(memory, &data);
        // A non-positive size gives an empty burst instead of a negative length.
        std::string burst(data, static_cast<std::size_t>(size > 0 ? size : 0));
        SSL_set0_wbio(c.ssl, socketBio);  // frees the memory BIO
        return burst;
    }

    // Sends what the socket takes of the flood without waiting, and a new burst once the last
    // is gone; false when the peer has gone.
    static bool Flood(Connection& c) {
        // A new burst is made only once the last is gone, so records leave whole and in order; the
        // burst is already encrypted, so it goes through send on the raw socket, not SSL_write.
        if (c.output.empty()) c.output = KeyUpdateBurst(c, "");
        while (!c.output.empty()) {
            const ssize_t n = send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.output.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN means the socket is full and the rest waits for POLLOUT in Run; a zero return
            // or any other error means the peer is gone.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    // Unacknowledged bytes of the socket's send queue, -1 when it cannot be asked.
    static int Unacknowledged(const Connection& c) {
        // SIOCOUTQ is a Linux ioctl that reports bytes in the send queue not yet acknowledged by
        // the peer.
        int n = 0;
        return ioctl(c.fd, SIOCOUTQ, &n) == 0 ? n : -1;
    }

    // The answer alone, then, once the cue says so, a first burst of the flood written whole and
    // waited for until the peer's kernel has taken all of it; the flood goes on from there.
    bool CuedFlood(Connection& c, const Answer& answer) {
        // Order: the answer is written, the server waits for the test to call
        // StartAndWaitForFirstBurst, one burst is sent whole, then the send queue is polled until
        // empty before the result is reported.
        FloodCue& cue = *answer.floodCue;
        bool delivered =
            WriteAll(c, answer.bytes) && cue.WaitForStart([this] { return Stopping(); });
        if (delivered) c.output = KeyUpdateBurst(c, "");
        while (delivered && !c.output.empty())
            delivered = Flood(c) && (c.output.empty() || WaitFor(c.fd, POLLOUT, deadline));
        // Checks every millisecond; it ends with delivered true once nothing is unacknowledged,
        // and false when the ioctl fails or the server stops.
        for (int left = 0; delivered && (left = Unacknowledged(c)) != 0;) {
            delivered = left > 0 && !Stopping();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reported on failure too, so the test's wait ends without running out its full time.
        cue.FirstBurst(delivered);
        // Set even when delivery failed; the caller then drops the connection anyway.
        c.mode = Connection::Mode::Flooding;
        return delivered;
    }

    // Closes politely: close_notify for TLS, then FIN; what the peer still sends is drained
    // for a moment so that the kernel does not answer it with a reset.
    void BeginClose(Connection& c, bool closeNotify = true) {
        // SHUT_WR sends FIN but keeps the read side, and the leftover input is cleared so no
        // further request is answered; Run drops the connection after kDrainTime or when the peer
        // closes.
        if (c.ssl && closeNotify) {
            SSL_shutdown(c.ssl);
            ERR_clear_error();
        }
        shutdown(c.fd, SHUT_WR);
        c.mode = Connection::Mode::Closing;
        c.drainUntil = Clock::now() + kDrainTime;
        c.input.clear();
    }

    // SO_LINGER on with a zero timeout makes close abort the connection with a reset instead of a
    // FIN.
    void Reset(Connection& c) {
        linger l{1, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Drop(c);
    }

    // Reads what is there; returns false at the end of the stream or on an error.
    bool ReadAvailable(Connection& c) {
        char buf[16384];
        for (;;) {
            if (c.ssl && c.mode != Connection::Mode::Closing) {
                std::size_t n = 0;
                int r = SSL_read_ex(c.ssl, buf, sizeof buf, &n);
                if (r == 1) {
                    c.input.append(buf, n);
                    continue;
                }
                int err = SSL_get_error(c.ssl, r);
                ERR_clear_error();
                // WANT_READ means no complete record is waiting now; the connection stays open.
                if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return true;
                return false;
            }
            ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                if (c.mode != Connection::Mode::Closing)
                    c.input.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            return false;
        }
    }

    // A connection in Closing, Silent or Flooding mode only has its input drained; only Serving
    // parses requests.
    void Serve(Connection& c) {
        bool open = ReadAvailable(c);
        if (c.mode == Connection::Mode::Closing) {
            if (!open) Drop(c);
            return;
        }
        if (c.mode == Connection::Mode::Silent) {
            c.input.clear();
            if (!open) Drop(c);
            return;
        }
        if (c.mode == Connection::Mode::Flooding) {
            c.input.clear();
            if (!open || !Flood(c)) Drop(c);
            return;
        }
        for (;;) {
            // Only the head up to the empty line is cut off; a request body is not parsed and
            // stays in input as the start of the next request.
            auto end = c.input.find("\r\n\r\n");
            if (end == std::string::npos) break;
            std::string head = c.input.substr(0, end + 4);
            c.input.erase(0, end + 4);
            {
                // Logged before the answer is chosen, so Requests() also lists heads that end up
                // closing the connection.
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(head);
            }
            // Called on the server thread; a script shared by several connections is consumed in
            // the order their heads arrive.
            std::optional<Answer> answer = next(head);
            if (!answer) {
                BeginClose(c);
                return;
            }
            if (answer->silent) {
                c.mode = Connection::Mode::Silent;
                c.input.clear();
                return;
            }
            // A cued flood needs TLS; on a plain connection a flood answer falls through to an
            // ordinary write.
            if (answer->keyUpdateFlood && c.ssl && answer->floodCue) {
                if (!CuedFlood(c, *answer)) Drop(c);
                return;
            }
            if (answer->keyUpdateFlood && c.ssl) {
                c.mode = Connection::Mode::Flooding;
                // The answer bytes are encrypted into the front of the first burst, ahead of the
                // KeyUpdates.
                c.output = KeyUpdateBurst(c, answer->bytes);
                if (!Flood(c)) Drop(c);
                return;
            }
            if (!WriteAll(c, answer->bytes)) {
                Drop(c);
                return;
            }
            if (answer->resetAfter) {
                Reset(c);
                return;
            }
            if (answer->closeAfter) {
                BeginClose(c, !answer->withoutCloseNotify);
                return;
            }
        }
        // Every complete head has been answered; an ended stream is dropped only now, so requests
        // that arrived with the end of the stream still got answers.
        if (!open) Drop(c);
    }

    // The poll set holds wake, then the listener, then one entry per connection in list order; the
    // serving loop relies on that mapping, which is why Accept, which appends to conns, runs after
    // it.
    void Run() {
        std::vector<pollfd> fds;
        while (!Stopping()) {
            fds.clear();
            fds.push_back({wake[0], POLLIN, 0});
            fds.push_back({listenFd, POLLIN, 0});
            auto until = deadline;
            for (auto& c : conns) {
                const bool flooding = c.mode == Connection::Mode::Flooding;
                // A flooding connection also waits for POLLOUT, so sending resumes as soon as the
                // socket has room.
                fds.push_back({c.fd, static_cast<short>(flooding ? POLLIN | POLLOUT : POLLIN), 0});
                // The timeout is cut to the earliest drain end so closing connections are dropped
                // on time.
                if (c.mode == Connection::Mode::Closing) until = std::min(until, c.drainUntil);
            }
            int r = poll(fds.data(), fds.size(), MillisUntil(until));
            // On EINTR, r is negative, so this round serves nothing and the loop polls again.
            if (r < 0 && errno != EINTR) break;
            if (fds[0].revents) break;
            if (r > 0) {
                std::size_t i = 2;
                for (auto& c : conns) {
                    if (fds[i++].revents) Serve(c);
                    // Stopping mid-round leaves the remaining connections unserved; they are
                    // dropped below.
                    if (Stopping()) break;
                }
                if (fds[1].revents) Accept();
            }
            auto now = Clock::now();
            for (auto& c : conns)
                if (!c.dead && c.mode == Connection::Mode::Closing && now >= c.drainUntil) Drop(c);
            conns.remove_if([](const Connection& c) { return c.dead; });
        }
        // After the loop the listener is closed too, so connecting to the port fails once the
        // server has stopped.
        for (auto& c : conns) Drop(c);
        conns.clear();
        if (listenFd >= 0) {
            close(listenFd);
            listenFd = -1;
        }
    }

    // Any throw before the thread starts leaves the cleanup to ~State.
    void Start() {
        // A peer that goes away while an answer is written must not kill the test process
        // (SSL_write writes to the socket without MSG_NOSIGNAL).
        struct sigaction old {};
        // Only the default disposition is replaced, so a SIGPIPE handler the test installed stays;
        // the change is process-wide and is not undone.
        if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
            signal(SIGPIPE, SIG_IGN);

        if (options.tls) {
            ctx = SSL_CTX_new(TLS_server_method());
            if (!ctx) throw std::runtime_error("ScriptedServer: SSL_CTX_new failed");
            if (SSL_CTX_use_certificate_chain_file(ctx, options.certFile.c_str()) != 1 ||
                SSL_CTX_use_PrivateKey_file(ctx, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
                SSL_CTX_check_private_key(ctx) != 1) {
                ERR_clear_error();
                throw std::runtime_error("ScriptedServer: cannot load " + options.certFile + " / " +
                                         options.keyFile);
            }
        }
        // Non-blocking, so the byte Stop writes can never block it.
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw SystemError("pipe");

        int family = options.ipv6 ? AF_INET6 : AF_INET;
        listenFd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listenFd < 0) throw SystemError("socket");
        int one = 1;
        // Lets a fixed options.port be bound again right after an earlier server on it closed.
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        int rc;
        if (options.ipv6) {
            setsockopt(listenFd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            // options.port 0 lets the system choose, and the real port is read back below.
            a.sin6_port = htons(options.port);
            rc = bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(options.port);
            rc = bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        if (rc != 0) throw SystemError("bind");
        if (listen(listenFd, 64) != 0) throw SystemError("listen");
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &len);
        port = options.ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

        // The lifetime bounds the server even when the test never stops it.
        deadline = Clock::now() + options.lifetime;
        // The thread starts last, so port is already set when the constructor returns.
        thread = std::thread([this] { Run(); });
    }

    // The flag is set before the wake byte, so the loop sees Stopping as soon as poll returns.
    void Stop() {
        stop.store(true);
        if (wake[1] >= 0) {
            char b = 1;
            [[maybe_unused]] ssize_t n = write(wake[1], &b, 1);
        }
        if (thread.joinable()) thread.join();
    }
};

// Test side: lets the server's WaitForStart go on, then waits up to `most` for FirstBurst; true
// only when it came in time and reported delivery.
bool FloodCue::StartAndWaitForFirstBurst(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = true;
    changed_.notify_all();
    return changed_.wait_for(lock, most, [this] { return delivered_.has_value(); }) && *delivered_;
}

// Server side: wakes every 10 ms to ask giveUp, so a stopping server does not wait forever for a
// start that never comes.
bool FloodCue::WaitForStart(const std::function<bool()>& giveUp) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!started_) {
        if (giveUp()) return false;
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

// Wakes StartAndWaitForFirstBurst with the result of the first burst.
void FloodCue::FirstBurst(bool delivered) {
    const std::lock_guard<std::mutex> lock(mutex_);
    delivered_ = delivered;
    changed_.notify_all();
}

// Answers are handed out in order, whatever the request says, with one index for all connections;
// once it reaches the end, next returns nullopt and the connection is closed. For example, with
// two answers the third request gets none.
ScriptedServer::ScriptedServer(ServerOptions options, std::vector<Answer> script)
    : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    auto shared = std::make_shared<std::vector<Answer>>(std::move(script));
    auto index = std::make_shared<std::size_t>(0);
    state_->next = [shared, index](const std::string&) -> std::optional<Answer> {
        if (*index >= shared->size()) return std::nullopt;
        return (*shared)[(*index)++];
    };
    state_->Start();
}

// respond always returns an Answer, so next never returns nullopt and the server never closes a
// connection on its own.
ScriptedServer::ScriptedServer(ServerOptions options,
                               std::function<Answer(const std::string& request)> respond)
    : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    state_->next = [respond =
                        std::move(respond)](const std::string& request) -> std::optional<Answer> {
        return respond(request);
    };
    state_->Start();
}

// Stopping joins the thread before state_ is freed, since the thread uses it.
ScriptedServer::~ScriptedServer() {
    state_->Stop();
}

std::uint16_t ScriptedServer::port() const {
    return state_->port;
}

// Returns a copy made under the lock, because the server thread may be appending at the same time.
std::vector<std::string> ScriptedServer::Requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

int ScriptedServer::Connections() const {
    return state_->connections.load();
}

// Each header must already end in CRLF, since Content-Length is appended right after; for example,
// a status line of "HTTP/1.1 200 OK", no headers and body "hi" give "HTTP/1.1 200
// OK\r\nContent-Length: 2\r\n\r\nhi".
std::string HttpReply(const std::string& statusLine, const std::string& headers,
                      const std::string& body) {
    return statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The other Answer fields keep their defaults, so the connection stays open for the next request.
Answer OkAnswer(const std::string& body, const std::string& headers) {
    return Answer{HttpReply("HTTP/1.1 200 OK", headers, body)};
}

// The reason phrase is "Status" whatever the code; the Connection: close header and closeAfter
// together make the server close politely after the reply.
Answer Reply(int status, const std::string& body, const std::string& headers) {
    Answer a;
    a.bytes = "HTTP/1.1 " + std::to_string(status) +
              " Status\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
              "Connection: close\r\n\r\n" + body;
    a.closeAfter = true;
    return a;
}

// The listener binds and never listens, so the port was free when chosen and nothing listens on it
// once it is returned.
std::uint16_t ClosedLoopbackPort() {
    return LoopbackListener().port();  // closed again at once
}

ServerOptions PlainServerOptions() {
    ServerOptions options;
    // A 15 second lifetime, after which the server stops on its own.
    options.lifetime = std::chrono::milliseconds(15000);
    return options;
}

// Builds on the plain options, so the TLS server gets the same 15 second lifetime.
ServerOptions TlsServerOptions(const std::string& certFile, const std::string& keyFile) {
    ServerOptions options = PlainServerOptions();
    options.tls = true;
    options.certFile = certFile;
    options.keyFile = keyFile;
    return options;
}

}  // namespace dyndesk::testsupport
