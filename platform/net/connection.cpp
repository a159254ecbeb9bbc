// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/net/openssl_error.h"
#include "platform/net/resolver.h"
#include "platform/net/socket_error.h"
#include "platform/openssl/owned.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::net {
namespace {

// The most bytes that the check before reusing a TLS connection takes of records nobody asked
// for (a server's session tickets come to well under this); more means the connection is not
// idle.
constexpr std::size_t kIdleBytes = 8192;

// ---- waiting ------------------------------------------------------------------------------

// What waiting for a socket, or connecting one, gives.
enum class Wait { Ready, TimedOut, Failed };

// Waits until fd is ready for `events`; Failed leaves the reason in errno.
Wait WaitFor(int fd, short events, const Deadline& deadline) {
    while (true) {
        const int ms = MillisecondsLeft(deadline);
        if (ms == 0) return Wait::TimedOut;
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, ms);
        if (rc > 0) return Wait::Ready;
        if (rc == 0) {
            if (SteadyClock::now() >= deadline.at) return Wait::TimedOut;
            continue;
        }
        if (errno == EINTR) continue;
        return Wait::Failed;
    }
}

// Waits as WaitFor does; true when ready, else false with `error` set to the deadline's message
// or the system's reason.
bool WaitReady(int fd, short events, const Deadline& deadline, std::string& error) {
    switch (WaitFor(fd, events, deadline)) {
        case Wait::Ready:
            return true;
        case Wait::TimedOut:
            error = deadline.message;
            return false;
        case Wait::Failed:
            break;
    }
    error = SocketErrorMessage(errno);
    return false;
}

// ---- TCP ----------------------------------------------------------------------------------

// The error of a connect that has finished (SO_ERROR), or errno when it cannot be asked.
int PendingError(int fd) {
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return errno;
    return soError;
}

// Connects a new socket to one address. Failed sets `err`.
Wait ConnectOne(const addrinfo* ai, const Deadline& deadline, platform::UniqueFd& out, int& err) {
    platform::UniqueFd fd(
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (fd.get() < 0) {
        err = errno;
        return Wait::Failed;
    }
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            err = errno;
            return Wait::Failed;
        }
        const Wait ready = WaitFor(fd.get(), POLLOUT, deadline);
        if (ready == Wait::Failed) err = errno;
        if (ready != Wait::Ready) return ready;
        err = PendingError(fd.get());
        if (err != 0) return Wait::Failed;
    }
    out = std::move(fd);
    return Wait::Ready;
}

// Tries the addresses in their order until one connects. A refused address gives way to the next;
// the deadline ends the whole attempt.
bool ConnectToAny(const addrinfo* addresses, const Deadline& deadline, platform::UniqueFd& out,
                  std::string& error) {
    int lastErrno = ECONNREFUSED;
    for (const addrinfo* ai = addresses; ai; ai = ai->ai_next) {
        const Wait rc = ConnectOne(ai, deadline, out, lastErrno);
        if (rc == Wait::Ready) return true;
        if (rc == Wait::TimedOut) {
            error = deadline.message;
            return false;
        }
    }
    error = SocketErrorMessage(lastErrno);
    return false;
}

// ---- the connection -----------------------------------------------------------------------

// The socket and, for TLS, the SSL object and its memory BIOs.
struct Socket {
    platform::UniqueFd fd;
    openssl::SslPtr ssl;  // null for plain TCP
    BIO* in = nullptr;    // owned by ssl: bytes from the socket for OpenSSL
    BIO* out = nullptr;   // owned by ssl: bytes from OpenSSL for the socket
    bool eof = false;
    bool closeNotify = false;  // TLS: the peer ended the stream with close_notify

    // What moving received bytes to OpenSSL gives.
    enum class Fill { Some, End, Failed };

    bool SendRaw(const char* data, std::size_t size, const Deadline& deadline, std::string& error) {
        while (size > 0) {
            const ssize_t n = ::send(fd.get(), data, size, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!WaitReady(fd.get(), POLLOUT, deadline, error)) return false;
                continue;
            }
            error = SocketErrorMessage(n < 0 ? errno : EPIPE);
            return false;
        }
        return true;
    }

    // Bytes received (> 0), 0 at the end of the stream, -1 on failure.
    long RecvRaw(char* buffer, std::size_t size, const Deadline& deadline, std::string& error) {
        while (true) {
            const ssize_t n = ::recv(fd.get(), buffer, size, 0);
            if (n >= 0) return static_cast<long>(n);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitReady(fd.get(), POLLIN, deadline, error)) return -1;
                continue;
            }
            error = SocketErrorMessage(errno);
            return -1;
        }
    }

    // Sends what OpenSSL has written.
    bool Flush(const Deadline& deadline, std::string& error) {
        char buffer[16384];
        while (BIO_ctrl_pending(out) > 0) {
            const int n = BIO_read(out, buffer, sizeof buffer);
            if (n <= 0) break;
            if (!SendRaw(buffer, static_cast<std::size_t>(n), deadline, error)) return false;
        }
        return true;
    }

    // Moves received bytes to OpenSSL, at most `most`; the end of the stream sets `eof`.
    Fill FillIn(const Deadline& deadline, std::string& error, std::size_t most = 16384) {
        char buffer[16384];
        const long n = RecvRaw(buffer, std::min(sizeof buffer, most), deadline, error);
        if (n < 0) return Fill::Failed;
        if (n == 0) {
            eof = true;
            return Fill::End;
        }
        BIO_write(in, buffer, static_cast<int>(n));
        return Fill::Some;
    }

    // What the socket holds, looked at without waiting.
    enum class Quiet { Yes, No, Closed };
    Quiet SocketQuiet() {
        while (true) {
            pollfd p{fd.get(), POLLIN, 0};
            const int rc = ::poll(&p, 1, 0);
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return Quiet::Closed;
            if (rc == 0) return Quiet::Yes;
            if ((p.revents & POLLIN) == 0) return Quiet::Closed;  // an error or a hang-up
            char byte = 0;
            const ssize_t n = ::recv(fd.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0) return Quiet::No;
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Quiet::Yes : Quiet::Closed;
        }
    }

    // Lets OpenSSL take the records it holds; true when none carried data or a close.
    bool OnlyRecordsWithoutData() {
        char byte = 0;
        ERR_clear_error();
        const int n = SSL_read(ssl.get(), &byte, 1);
        if (n > 0) return false;
        const int e = SSL_get_error(ssl.get(), n);
        ERR_clear_error();
        return e == SSL_ERROR_WANT_READ;
    }

    bool Handshake(const Url& url, const Deadline& deadline, std::string& error) {
        const std::string where = url.hostHeader;
        while (true) {
            ERR_clear_error();
            const int rc = SSL_connect(ssl.get());
            if (!Flush(deadline, error)) return false;
            if (rc == 1) return true;
            const int e = SSL_get_error(ssl.get(), rc);
            if (e == SSL_ERROR_WANT_READ) {
                const Fill got = FillIn(deadline, error);
                if (got == Fill::Failed) return false;
                if (got == Fill::End) {
                    error = "TLS handshake with " + where +
                            " failed: the server closed the connection.";
                    return false;
                }
                continue;
            }
            if (e == SSL_ERROR_WANT_WRITE) continue;
            const long verify = SSL_get_verify_result(ssl.get());
            if (verify != X509_V_OK) {
                error = "Certificate check of " + where +
                        " failed: " + X509_verify_cert_error_string(verify) + ".";
                ERR_clear_error();
                return false;
            }
            std::string reason = TakeOpenSslErrors();
            if (reason.empty()) reason = "error " + std::to_string(e);
            error = "TLS handshake with ";
            error.append(where).append(" failed: ").append(reason).append(".");
            return false;
        }
    }

    // Puts TLS over the connected socket: memory BIOs between OpenSSL and the socket, SNI and the
    // host check for a name (the address check for a literal), then the handshake.
    bool StartTls(const Url& url, TlsContext* tls, const Deadline& deadline, std::string& error) {
        if (!tls || !tls->get()) {
            error = tls ? tls->error() : "TLS setup failed.";
            return false;
        }
        ERR_clear_error();
        ssl.reset(SSL_new(tls->get()));
        BIO* bioIn = BIO_new(BIO_s_mem());
        BIO* bioOut = BIO_new(BIO_s_mem());
        if (!ssl || !bioIn || !bioOut) {
            BIO_free(bioIn);
            BIO_free(bioOut);
            error = "TLS setup failed: " + TakeOpenSslErrors() + ".";
            return false;
        }
        BIO_set_mem_eof_return(bioIn, -1);
        BIO_set_mem_eof_return(bioOut, -1);
        SSL_set_bio(ssl.get(), bioIn, bioOut);  // ssl owns both now
        in = bioIn;
        out = bioOut;
        const bool ipLiteral = url.ipv6Literal || IsIpv4Literal(url.host);
        bool ok = true;
        if (ipLiteral) {
            ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), url.host.c_str()) == 1;
        } else {
            ok = SSL_set_tlsext_host_name(ssl.get(), url.host.c_str()) == 1 &&
                 SSL_set1_host(ssl.get(), url.host.c_str()) == 1;
        }
        if (!ok) {
            error = "TLS setup failed for " + url.hostHeader + ": " + TakeOpenSslErrors() + ".";
            return false;
        }
        return Handshake(url, deadline, error);
    }
};

// A connection over a socket of this process.
class SocketConnection final : public Connection {
  public:
    explicit SocketConnection(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
    ~SocketConnection() override;
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;
    SocketConnection(SocketConnection&&) = delete;
    SocketConnection& operator=(SocketConnection&&) = delete;

    bool WriteAll(std::string_view bytes, const Deadline& deadline, std::string& error) override;
    long Read(char* buffer, std::size_t size, const Deadline& deadline,
              std::string& error) override;
    bool Idle() override;
    bool ClosedCleanly() const override;

  private:
    std::unique_ptr<Socket> socket_;
};

SocketConnection::~SocketConnection() {
    if (socket_->ssl && !socket_->eof) {
        // A close_notify, sent without waiting; the socket is closed right after.
        ERR_clear_error();
        SSL_shutdown(socket_->ssl.get());
        std::string ignored;
        const Deadline now{SteadyClock::now(), {}};
        socket_->Flush(now, ignored);
        ERR_clear_error();
    }
}

bool SocketConnection::WriteAll(std::string_view bytes, const Deadline& deadline,
                                std::string& error) {
    if (!socket_->ssl) return socket_->SendRaw(bytes.data(), bytes.size(), deadline, error);
    ERR_clear_error();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        const int rc = SSL_write(socket_->ssl.get(), bytes.data() + done, chunk);
        if (!socket_->Flush(deadline, error)) return false;
        if (rc > 0) {
            done += static_cast<std::size_t>(rc);
            continue;
        }
        const int e = SSL_get_error(socket_->ssl.get(), rc);
        if (e == SSL_ERROR_WANT_READ) {
            const Socket::Fill got = socket_->FillIn(deadline, error);
            if (got == Socket::Fill::Failed) return false;
            if (got == Socket::Fill::End) {
                error = SocketErrorMessage(ECONNRESET);
                return false;
            }
            continue;
        }
        if (e == SSL_ERROR_WANT_WRITE) continue;
        error = "TLS write failed: " + TakeOpenSslErrors() + ".";
        return false;
    }
    return true;
}

long SocketConnection::Read(char* buffer, std::size_t size, const Deadline& deadline,
                            std::string& error) {
    if (!socket_->ssl) {
        const long n = socket_->RecvRaw(buffer, size, deadline, error);
        if (n == 0) socket_->eof = true;
        return n;
    }
    const int want = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    while (true) {
        ERR_clear_error();
        const int rc = SSL_read(socket_->ssl.get(), buffer, want);
        std::string ignored;
        socket_->Flush(deadline, ignored);  // e.g. a key update's answer; a failure shows later
        if (rc > 0) return rc;
        const int e = SSL_get_error(socket_->ssl.get(), rc);
        if (e == SSL_ERROR_ZERO_RETURN) {
            socket_->eof = true;
            socket_->closeNotify = true;
            return 0;
        }
        if (e == SSL_ERROR_WANT_READ) {
            if (socket_->eof) return 0;  // closed without close_notify: ClosedCleanly() says so
            if (socket_->FillIn(deadline, error) == Socket::Fill::Failed) return -1;
            continue;
        }
        if (e == SSL_ERROR_WANT_WRITE) continue;
        error = "TLS read failed: " + TakeOpenSslErrors() + ".";
        return -1;
    }
}

bool SocketConnection::ClosedCleanly() const {
    return !socket_->ssl || socket_->closeNotify;
}

bool SocketConnection::Idle() {
    if (socket_->eof) return false;
    if (!socket_->ssl) return socket_->SocketQuiet() == Socket::Quiet::Yes;
    // TLS: records that carry no data (session tickets, a key update) are fine, data or a close
    // is not; and no more than kIdleBytes of them, taken without waiting, so that a peer that
    // keeps sending cannot hold the check.
    std::size_t budget = kIdleBytes;
    while (true) {
        const std::size_t buffered = BIO_ctrl_pending(socket_->in);
        if (buffered > budget) return false;
        budget -= buffered;
        if (buffered > 0 && !socket_->OnlyRecordsWithoutData()) return false;
        if (SSL_pending(socket_->ssl.get()) != 0) return false;
        switch (socket_->SocketQuiet()) {
            case Socket::Quiet::Yes:
                return true;
            case Socket::Quiet::Closed:
                return false;
            case Socket::Quiet::No:
                break;
        }
        std::string error;
        const Deadline now{SteadyClock::now(), {}};
        if (budget == 0 || socket_->FillIn(now, error, budget) != Socket::Fill::Some) return false;
    }
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const Url& url, TlsContext* tls,
                                             const Deadline& deadline, std::string& error) {
    AddrInfoPtr addresses;
    if (!Resolve(url, deadline, addresses, error)) return nullptr;
    auto socket = std::make_unique<Socket>();
    if (!ConnectToAny(addresses.get(), deadline, socket->fd, error)) return nullptr;
    if (url.tls && !socket->StartTls(url, tls, deadline, error)) return nullptr;
    return std::make_unique<SocketConnection>(std::move(socket));
}

}  // namespace dyndesk::net
