// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "platform/posix/unique_fd.h"

namespace dyndesk::testsupport {
namespace {

using platform::UniqueFd;

// Exit codes of the child; anything else (or a signal) is a failure too.
constexpr int kRan = 0;
// The parent maps kSkipped to Skipped, kRan to Ran and any other exit or signal to Failed.
constexpr int kSkipped = 2;
constexpr int kFailed = 3;

// Must be called right after the failing call, before anything else can change errno.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Each value as its length (8 bytes, little-endian) and its bytes.
void WriteValue(int fd, const std::string& value) {
    // For example, "ab" becomes the bytes 02 00 00 00 00 00 00 00 'a' 'b'. Partial writes are
    // resumed and EINTR retried; any other failure just stops, leaving the parent a cut-off
    // stream.
    std::string bytes;
    std::uint64_t size = value.size();
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
    bytes += value;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::vector<std::string> ReadValues(const std::string& bytes) {
    std::vector<std::string> values;
    std::size_t at = 0;
    // Stops at a tail shorter than 8 bytes or at a length larger than the bytes left, so a value
    // cut off by the child's end is dropped and only whole values are kept. Comparing with
    // bytes.size() - at avoids overflowing at + size.
    while (bytes.size() - at >= 8) {
        std::uint64_t size = 0;
        for (int i = 0; i < 8; ++i) {
            size |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
        }
        at += 8;
        if (size > bytes.size() - at) break;
        values.push_back(bytes.substr(at, size));
        at += size;
    }
    return values;
}

bool BringLoopbackUp(std::string& error) {
    // The datagram socket only serves as a handle for the interface ioctls.
    const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        error = Errno("socket");
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) {
        error = Errno("SIOCGIFFLAGS on lo");
        return false;
    }
    // A new network namespace starts with lo down. The current flags are read first so that only
    // IFF_UP is added.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(fd.get(), SIOCSIFFLAGS, &request) != 0) {
        error = Errno("SIOCSIFFLAGS on lo");
        return false;
    }
    return true;
}

[[noreturn]] void RunChild(int out, const std::function<std::vector<std::string>()>& work,
                           std::chrono::seconds limit) {
    ::alarm(static_cast<unsigned>(limit.count()));  // ends the child by itself
    // Runs in the child, so only the child leaves the machine's network; the test process keeps
    // it.
    const PrivateNetworkRun entry = EnterPrivateNetwork();
    if (entry.outcome != PrivateNetworkRun::Outcome::Ran) {
        WriteValue(out, entry.reason);
        ::_exit(entry.outcome == PrivateNetworkRun::Outcome::Skipped ? kSkipped : kFailed);
    }
    try {
        // Values are written as work returns them. If work throws, none of its values were
        // written, so the error text becomes the first value the parent reads.
        for (const std::string& value : work()) WriteValue(out, value);
    } catch (const PrivateNetworkUnavailable& e) {
        WriteValue(out, e.what());
        ::_exit(kSkipped);
    } catch (const std::exception& e) {
        WriteValue(out, std::string("the work threw: ") + e.what());
        ::_exit(kFailed);
    } catch (...) {
        WriteValue(out, "the work threw something other than an exception");
        ::_exit(kFailed);
    }
    // _exit, not exit: the parent's exit handlers (its test folders, the test runner) stay its.
    ::_exit(kRan);
}

}  // namespace

PrivateNetworkRun EnterPrivateNetwork() {
    PrivateNetworkRun entry;
    // Leaves outcome as PrivateNetworkRun starts it, while a failure to raise lo is marked Failed.
    // This way a missing namespace is told apart from a broken one.
    if (::unshare(CLONE_NEWNET) != 0) {
        entry.reason = Errno("unshare(CLONE_NEWNET)");
        return entry;
    }
    if (!BringLoopbackUp(entry.reason)) {
        entry.outcome = PrivateNetworkRun::Outcome::Failed;
        return entry;
    }
    entry.outcome = PrivateNetworkRun::Outcome::Ran;
    return entry;
}

PrivateNetworkRun RunInPrivateNetwork(const std::function<std::vector<std::string>()>& work,
                                      std::chrono::seconds limit) {
    PrivateNetworkRun run;
    // Checked before forking: without root, no child is made.
    if (::geteuid() != 0) {
        run.reason = "a private network namespace needs root; this test runs as uid " +
                     std::to_string(::geteuid());
        return run;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.outcome = PrivateNetworkRun::Outcome::Failed;
        run.reason = Errno("pipe2");
        return run;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        run.outcome = PrivateNetworkRun::Outcome::Failed;
        run.reason = Errno("fork");
        return run;
    }
    if (child == 0) {
        // Each side closes the pipe end it does not use. The parent's read then sees end of stream
        // once the child exits; if the parent kept its own write end, that read would never end.
        readEnd.Reset();
        RunChild(writeEnd.get(), work, limit);
    }
    writeEnd.Reset();
    std::string bytes;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Reaps the child only after the pipe has closed, retrying on EINTR.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::vector<std::string> values = ReadValues(bytes);
    // On the error paths in RunChild, the reason is the only value written, so it is the first
    // one.
    const std::string message = values.empty() ? std::string() : values.front();
    if (WIFEXITED(status) && WEXITSTATUS(status) == kRan) {
        run.outcome = PrivateNetworkRun::Outcome::Ran;
        run.values = std::move(values);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipped) {
        run.reason = "no private network namespace here: " + message;
    } else {
        run.outcome = PrivateNetworkRun::Outcome::Failed;
        if (WIFSIGNALED(status)) {
            run.reason = "the child ended by signal " + std::to_string(WTERMSIG(status)) +
                         (WTERMSIG(status) == SIGALRM ? " (its time limit)" : "");
        } else {
            run.reason = "the child failed: " + message;
        }
    }
    return run;
}

namespace {

// A socket of `type` bound to 127.0.0.1 port 53; throws on failure.
UniqueFd BindNameServerPort(int type) {
    // Non-blocking so that TakeQueries can drain the socket without waiting.
    UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) throw std::runtime_error(Errno("socket"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 53 is below 1024 and needs privilege. listen applies only to the TCP socket.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(fd.get(), 16) != 0)) {
        throw std::runtime_error(Errno("bind 127.0.0.1:53"));
    }
    return fd;
}

// Puts a resolver configuration that names only 127.0.0.1, with a long wait, over
// /etc/resolv.conf, seen by this process and its children alone.
void PointResolverAtLoopback() {
    // The bind mount below is then seen only in this process's new mount namespace and by its
    // children.
    if (::unshare(CLONE_NEWNS) != 0) {
        throw PrivateNetworkUnavailable(
            Errno("no mount namespace of its own: unshare(CLONE_NEWNS)"));
    }
    // Nothing mounted here may reach the machine's own mount namespace; where that cannot be
    // made sure (EINVAL in a chroot whose root is not a mount point), nothing is mounted.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        throw PrivateNetworkUnavailable(
            Errno("its mounts cannot be made private: mount --make-rprivate /"));
    }
    char path[] = "/tmp/dyndesk-resolv-XXXXXX";
    const UniqueFd file(::mkstemp(path));
    if (file.get() < 0) throw std::runtime_error(Errno("mkstemp"));
    // With timeout:30 and attempts:1, a lookup against the silent server waits once for 30 s, so
    // it stays pending during a test instead of failing quickly.
    const std::string text = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
    const bool written =
        ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool mounted =
        written && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    // errno is captured before unlink can change it. If the write failed, the text carries the
    // write's error.
    const std::string error = Errno("mount --bind over /etc/resolv.conf");
    ::unlink(path);
    if (!mounted) throw std::runtime_error(error);
}

}  // namespace

UnansweredNameServer::UnansweredNameServer()
    : udp_(BindNameServerPort(SOCK_DGRAM)), tcp_(BindNameServerPort(SOCK_STREAM)) {
    PointResolverAtLoopback();
}

int UnansweredNameServer::TakeQueries() {
    int queries = 0;
    char buffer[512];
    while (::recv(udp_.get(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++queries;
    return queries;
}

}  // namespace dyndesk::testsupport
