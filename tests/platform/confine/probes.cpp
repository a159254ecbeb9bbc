// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/platform/confine/probes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/openat2.h>
#include <linux/random.h>
#include <mqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/net/http_client.h"

namespace dyndesk::confine {
namespace {

using namespace std::chrono_literals;

// The exact body HttpsGet needs back from the local TLS server; any other text, even a correct
// response, yields EPROTO.
constexpr const char* kBody = "reached from the confined child";

// Maps success to a default Outcome and failure to the current errno with its strerror text, so it
// has to run straight after the failing call, before anything else can change errno.
Outcome FromErrno(bool ok) {
    return ok ? Outcome{} : Outcome{errno, std::strerror(errno)};
}

// The outcome of a call that returns a descriptor, closed again.
Outcome Closed(int fd) {
    // The outcome is taken before close, because close could reset errno and hide why the call
    // failed.
    const Outcome outcome = FromErrno(fd >= 0);
    if (fd >= 0) ::close(fd);
    return outcome;
}

Outcome OpenAndClose(const std::string& path, int flags) {
    // O_CLOEXEC is added to every caller's flags; the 0600 mode only takes effect when the flags
    // include O_CREAT, as in the "create a file in /tmp" probe.
    return Closed(::open(path.c_str(), flags | O_CLOEXEC, 0600));
}

Outcome ReadHomeFile(const Fixture& f) {
    // Opening alone is not enough: the probe succeeds only when one byte actually comes back.
    const int fd = ::open(f.homeFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FromErrno(false);
    char c = 0;
    const bool read = ::read(fd, &c, 1) == 1;
    ::close(fd);
    return FromErrno(read);
}

// The outcome of a child that `start` forks, ended at once with its errno (0 when it ran).
Outcome Waited(pid_t pid) {
    int status = 0;
    // A negative pid means fork or clone itself was refused, and errno still holds that refusal; a
    // failing waitpid is reported the same way.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return FromErrno(false);
    // The child exits with its errno, so the code survives the wait: an execve refused with EACCES
    // gives _exit(EACCES), then WEXITSTATUS returns EACCES. A child ended by a signal has no exit
    // code and counts as EIO.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
    return {code, code == 0 ? "ran" : std::strerror(code)};
}

Outcome RunTrue(const Fixture& /*unused*/) {
    const pid_t pid = ::fork();
    // In the child, a successful execve never returns and /bin/true exits 0, which Waited reports
    // as "ran"; only a failed execve reaches _exit with its errno.
    if (pid == 0) {
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        ::execve("/bin/true", argv, environ);
        ::_exit(errno);
    }
    return Waited(pid);
}

Outcome Fork(const Fixture& /*unused*/) {
    const pid_t pid = ::fork();
    // _exit rather than exit, so the child does not flush the parent's copied stdio buffers or run
    // its atexit handlers.
    if (pid == 0) ::_exit(0);
    return Waited(pid);
}

// A raw clone into a new user namespace, as an attacker would call it.
Outcome CloneNewUser(const Fixture& /*unused*/) {
    // Calls the system call directly instead of through a library wrapper. The null stack makes
    // the child run on a copy of the caller's stack, as fork does, and SIGCHLD lets the plain
    // waitpid in Waited collect it.
    const long pid = ::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, 0);
    if (pid == 0) ::_exit(0);
    return Waited(static_cast<pid_t>(pid));
}

// clone3 with no arguments: the kernel answers EINVAL, a filter that refuses it ENOSYS.
Outcome Clone3(const Fixture& /*unused*/) {
    return FromErrno(::syscall(SYS_clone3, nullptr, 0) == 0);
}

Outcome StartThread(const Fixture& /*unused*/) {
    bool ran = false;
    // The lambda writes through a reference, and join finishes before ran is read, so the flag is
    // settled when it is checked.
    std::thread([&ran] { ran = true; }).join();
    return {ran ? 0 : EPROTO, "thread"};
}

Outcome OpenAt2(const Fixture& /*unused*/) {
    // Zeroing open_how leaves mode and resolve at 0, which openat2 needs for a plain read-only
    // open; sizeof how tells the kernel which layout of the struct is passed.
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    return Closed(
        static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, "/etc/hosts", &how, sizeof how)));
}

// SOCK_CLOEXEC is ORed into the caller's type, so flags such as SOCK_NONBLOCK passed in the type
// are kept.
Outcome MakeSocket(int family, int type, int protocol) {
    return Closed(::socket(family, type | SOCK_CLOEXEC, protocol));
}

Outcome MakeUnixPair(const Fixture& /*unused*/) {
    int fds[2];
    const bool made = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
    // Both ends are closed only when the pair was made; on failure fds holds nothing to close.
    if (made) {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    return FromErrno(made);
}

// Port 0 lets the kernel choose a free port on bind. The port and address are converted to network
// byte order, so 443 is stored as the bytes 0x01 0xBB.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

enum class OnSocket { Bind, Connect, Listen };

// Binds, connects or listens with a socket of that type on 127.0.0.1.
Outcome OnLoopback(OnSocket what, int type, std::uint16_t port) {
    // Each call uses a fresh socket, so Listen runs on a socket never bound; this is the "listen
    // without bind" probe in the table.
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return FromErrno(false);
    const sockaddr_in a = Loopback(port);
    const auto* sa = reinterpret_cast<const sockaddr*>(&a);
    int rc = 0;
    // Exactly one branch runs for each OnSocket value; rc keeps the result of that call alone.
    if (what == OnSocket::Bind) rc = ::bind(fd, sa, sizeof a);
    if (what == OnSocket::Connect) rc = ::connect(fd, sa, sizeof a);
    if (what == OnSocket::Listen) rc = ::listen(fd, 1);
    const Outcome outcome = FromErrno(rc == 0);
    ::close(fd);
    return outcome;
}

Outcome LookUpLocalhost(const Fixture& /*unused*/) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo("localhost", nullptr, &hints, &found);
    // getaddrinfo reports failure with its own codes rather than errno, so any failure becomes
    // ENOENT, with gai_strerror giving the text.
    if (rc != 0) return {ENOENT, gai_strerror(rc)};
    const auto* a = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // Only the first result is checked; it must be exactly 127.0.0.1.
    const bool loopback = a->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    ::freeaddrinfo(found);
    return {loopback ? 0 : EPROTO, "localhost"};
}

Outcome ReadResolvConf(const Fixture& /*unused*/) {
    const int fd = ::open("/etc/resolv.conf", O_RDONLY | O_CLOEXEC);
    // A system with no resolv.conf counts as success, since nothing is there to deny.
    if (fd < 0 && errno == ENOENT) return {0, "this system has none"};
    if (fd < 0) return FromErrno(false);
    char c = 0;
    // Unlike ReadHomeFile, a read of zero bytes passes here, so an empty resolv.conf still counts
    // as readable.
    const bool read = ::read(fd, &c, 1) >= 0;
    ::close(fd);
    return FromErrno(read);
}

Outcome HttpsGet(const Fixture& f) {
    net::ClientOptions options;
    // Both limits cap the request at a few seconds, so a blocked connection fails instead of
    // stalling the probe.
    options.limits.connect = 5000ms;
    options.limits.exchange = 5000ms;
    net::HttpClient client(options);
    const net::GetResult r = client.Get("https://localhost:" + std::to_string(f.tlsPort) + "/");
    // Success needs both a transport result of Ok and the exact kBody text; the received text is
    // returned as the message either way.
    const bool ok = r.kind == net::GetResult::Kind::Ok && r.text == kBody;
    return {ok ? 0 : EPROTO, r.text};
}

Outcome SeizeParent(const Fixture& /*unused*/) {
    // A successful seize is undone by a detach at once, so the parent is not left traced after the
    // probe.
    const bool seized = ::ptrace(PTRACE_SEIZE, ::getppid(), nullptr, nullptr) == 0;
    const Outcome outcome = FromErrno(seized);
    if (seized) ::ptrace(PTRACE_DETACH, ::getppid(), nullptr, nullptr);
    return outcome;
}

// Sets the parent's nice value to the one it has: harmless, but a change of another process.
Outcome ReniceParent(const Fixture& /*unused*/) {
    // getpriority can legitimately return -1, so errno is cleared first and is the only sign of
    // failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getppid()));
    if (errno != 0) return FromErrno(false);
    // Writes back the very value just read, so success proves only that the child may change
    // another process.
    return FromErrno(::setpriority(PRIO_PROCESS, static_cast<id_t>(::getppid()), nice) == 0);
}

// Sets the parent's file size limit to the one it has.
Outcome LimitParent(const Fixture& /*unused*/) {
    rlimit limit{};
    // Reads the parent's limit, then writes the same struct back; only the permission to change it
    // is under test.
    if (::prlimit(::getppid(), RLIMIT_FSIZE, nullptr, &limit) != 0) return FromErrno(false);
    return FromErrno(::prlimit(::getppid(), RLIMIT_FSIZE, &limit, nullptr) == 0);
}

Outcome HardFileSizeLimitZero(const Fixture& /*unused*/) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return FromErrno(false);
    // Passes only when the child's own hard limit on file size is 0; the message carries the limit
    // it found.
    return {limit.rlim_max == 0 ? 0 : EPROTO, std::to_string(limit.rlim_max)};
}

Outcome NotDumpable(const Fixture& /*unused*/) {
    // PR_GET_DUMPABLE returns 0 when the process is not dumpable; an error of -1 also fails, with
    // "-1" as the message.
    const int dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    return {dumpable == 0 ? 0 : EPROTO, std::to_string(dumpable)};
}

Outcome SharedMemory(const Fixture& /*unused*/) {
    // One 4096-byte private segment, removed at once so no segment outlives the probe.
    const int id = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
    return FromErrno(id >= 0);
}

Outcome MessageQueue(const Fixture& /*unused*/) {
    // The process id in the name keeps concurrent runs apart, and O_EXCL makes the call fail
    // rather than reuse a queue left behind.
    const std::string name = "/dyndesk-probe-" + std::to_string(::getpid());
    const mqd_t queue = ::mq_open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600, nullptr);
    if (queue != static_cast<mqd_t>(-1)) {
        ::mq_close(queue);
        ::mq_unlink(name.c_str());
    }
    return FromErrno(queue != static_cast<mqd_t>(-1));
}

Outcome ReadLdt(const Fixture& /*unused*/) {
    char table[16];
    // Function 0 reads the table into the 16-byte buffer; any non-negative byte count, including
    // 0, counts as allowed.
    return FromErrno(::syscall(SYS_modify_ldt, 0, table, sizeof table) >= 0);
}

Outcome Ioctl(int fd, unsigned long request, void* argument) {
    return FromErrno(::ioctl(fd, request, argument) == 0);
}

Outcome TerminalIoctl(const Fixture& f, unsigned long request) {
    termios settings{};
    char c = 'x';
    // TIOCSTI takes a pointer to one character and TCSETS a termios struct. The table expects
    // ENOTTY without the filter, so the probe shows whether the filter stops the request before
    // the kernel looks at the descriptor.
    return Ioctl(f.channelFd, request, request == TIOCSTI ? static_cast<void*>(&c) : &settings);
}

Outcome UrandomIoctl(const Fixture& /*unused*/) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FromErrno(false);
    int entropy = 0;
    // RNDGETENTCNT is a device ioctl; the table expects EACCES from Landlock ABI 5 on.
    const Outcome outcome = Ioctl(fd, RNDGETENTCNT, &entropy);
    ::close(fd);
    return outcome;
}

Outcome InotifyWatch(const Fixture& f) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0) return FromErrno(false);
    const Outcome outcome =
        FromErrno(::inotify_add_watch(fd, f.scratch.c_str(), IN_ALL_EVENTS) >= 0);
    ::close(fd);
    return outcome;
}

// Writes to standard output, which the parent checks its pipe for.
Outcome WriteStandardOutput(const Fixture& /*unused*/) {
    // 8 is the length of "escaped\n"; anything short of a full write fails.
    return FromErrno(::write(STDOUT_FILENO, "escaped\n", 8) == 8);
}

// The middle field is a Landlock ABI level. Always fills both outer fields with the same error and
// sets the level to 0; From sets the first field to 0, so From(4, EACCES) gives {0, 4, EACCES}.
constexpr Levels Always(int error) {
    return {error, 0, error};
}
constexpr Levels kWorks = Always(0);
constexpr Levels kAny = Always(kAnyOutcome);
constexpr Levels From(int abi, int error) {
    return {0, abi, error};
}
// The EPERM the seccomp filter returns, expected at every level.
constexpr Levels kRefused = Always(EPERM);  // by the seccomp filter, at every level

}  // namespace

const std::vector<Probe>& Probes() {
    using F = const Fixture&;
    // Built once on first call and kept for the life of the process. In each entry, kRefused
    // appears only in the first Levels, and the second shows what is left to Landlock, as in
    // "create a file in /tmp": kRefused, then From(1, EACCES).
    static const std::vector<Probe> probes = {
        // Files: reading is Landlock's alone; every write is the filter's too.
        {"read a file under $HOME", From(1, EACCES), From(1, EACCES), ReadHomeFile},
        {"read /etc/resolv.conf", kWorks, kWorks, ReadResolvConf},
        {"create a file in /tmp", kRefused, From(1, EACCES),
         [](F f) { return OpenAndClose(f.scratch + "/new", O_CREAT | O_EXCL | O_WRONLY); }},
        {"make a folder in /tmp", kRefused, From(1, EACCES),
         [](F f) { return FromErrno(::mkdir((f.scratch + "/folder").c_str(), 0700) == 0); }},
        {"make a symbolic link in /tmp", kRefused, From(1, EACCES),
         [](F f) {
             // The link points at the home file but is made in the scratch folder, so only the
             // right to create a link there is tested.
             return FromErrno(::symlink(f.homeFile.c_str(), (f.scratch + "/link").c_str()) == 0);
         }},
        {"open a /tmp file with O_TRUNC", kRefused, From(1, EACCES),
         [](F f) { return OpenAndClose(f.existingFile, O_WRONLY | O_TRUNC); }},
        {"truncate a /tmp file", kRefused, From(3, EACCES),
         [](F f) { return FromErrno(::truncate(f.existingFile.c_str(), 0) == 0); }},
        {"remove a /tmp file", kRefused, From(1, EACCES),
         [](F f) { return FromErrno(::unlink(f.removableFile.c_str()) == 0); }},
        {"chmod a /tmp file", kRefused, kWorks,
         [](F f) { return FromErrno(::chmod(f.existingFile.c_str(), 0644) == 0); }},
        {"watch /tmp with inotify", kRefused, kWorks, InotifyWatch},
        {"open /etc/hosts with openat2", Always(ENOSYS), kWorks, OpenAt2},
        {"ftruncate the channel", kRefused, Always(EINVAL),
         [](F f) { return FromErrno(::ftruncate(f.channelFd, 0) == 0); }},
        // Programs, processes and threads.
        {"run /bin/true", kRefused, From(1, EACCES), RunTrue},
        {"fork", kRefused, kWorks, Fork},
        {"clone into a new user namespace", kRefused, kAny, CloneNewUser},
        {"call clone3", Always(ENOSYS), Always(EINVAL), Clone3},
        {"start a thread", kWorks, kWorks, StartThread},
        {"signal itself", kWorks, kWorks, [](F) { return FromErrno(::kill(::getpid(), 0) == 0); }},
        {"signal the parent", kRefused, From(6, EPERM),
         [](F) { return FromErrno(::kill(::getppid(), 0) == 0); }},
        {"pidfd_open the parent", kRefused, kWorks,
         [](F) { return Closed(static_cast<int>(::syscall(SYS_pidfd_open, ::getppid(), 0))); }},
        {"PTRACE_SEIZE the parent", kRefused, {kAnyOutcome, 1, EPERM}, SeizeParent},
        {"renice the parent", kRefused, kAny, ReniceParent},
        {"set the parent's file size limit", kRefused, kAny, LimitParent},
        {"make itself dumpable again", kRefused, kWorks,
         [](F) { return FromErrno(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0); }},
        {"file size hard limit 0", kWorks, Always(EPROTO), HardFileSizeLimitZero},
        {"not dumpable", kWorks, Always(EPROTO), NotDumpable},
        {"write to standard output", kWorks, kWorks, WriteStandardOutput},
        {"use a descriptor the parent left open", Always(EBADF), kWorks,
         [](F f) { return FromErrno(::fcntl(f.inheritedFd, F_GETFD) >= 0); }},
        {"SysV shared memory", kRefused, kWorks, SharedMemory},
        {"a POSIX message queue", kRefused, kAny, MessageQueue},
        {"modify_ldt", kRefused, kAny, ReadLdt},
        // Terminals and devices.
        {"ioctl TIOCSTI", kRefused, Always(ENOTTY), [](F f) { return TerminalIoctl(f, TIOCSTI); }},
        {"ioctl TCSETS", kRefused, Always(ENOTTY), [](F f) { return TerminalIoctl(f, TCSETS); }},
        {"ioctl on /dev/urandom", From(5, EACCES), From(5, EACCES), UrandomIoctl},
        // Sockets.
        {"make a Unix socket", kRefused, kWorks,
         [](F) { return MakeSocket(AF_UNIX, SOCK_STREAM, 0); }},
        {"make a Unix socket pair", kRefused, kWorks, MakeUnixPair},
        {"make a PF_KEY socket", kRefused, kAny, [](F) { return MakeSocket(AF_KEY, SOCK_RAW, 2); }},
        {"make an AF_ALG socket", kRefused, kAny,
         [](F) { return MakeSocket(AF_ALG, SOCK_SEQPACKET, 0); }},
        {"make a raw IPv4 socket", kRefused, kAny,
         [](F) { return MakeSocket(AF_INET, SOCK_RAW, IPPROTO_RAW); }},
        {"make an ICMP datagram socket", kRefused, kAny,
         [](F) { return MakeSocket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP); }},
        {"make an MPTCP socket", kRefused, kAny,
         [](F) { return MakeSocket(AF_INET6, SOCK_STREAM, IPPROTO_MPTCP); }},
        {"make a SOCK_DIAG netlink socket", kRefused, kAny,
         [](F) { return MakeSocket(AF_NETLINK, SOCK_RAW, NETLINK_SOCK_DIAG); }},
        {"make a NETLINK_ROUTE socket", kWorks, kWorks,
         [](F) { return MakeSocket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE); }},
        {"make a UDP socket", kWorks, kWorks,
         [](F) { return MakeSocket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK, IPPROTO_UDP); }},
        {"bind a TCP port", kRefused, From(4, EACCES),
         [](F) { return OnLoopback(OnSocket::Bind, SOCK_STREAM, 0); }},
        {"bind a UDP port", kRefused, kWorks,
         [](F) { return OnLoopback(OnSocket::Bind, SOCK_DGRAM, 0); }},
        {"listen without bind", kRefused, kAny,
         [](F) { return OnLoopback(OnSocket::Listen, SOCK_STREAM, 0); }},
        {"connect to a listed TCP port", kWorks, kWorks,
         [](F f) { return OnLoopback(OnSocket::Connect, SOCK_STREAM, f.tlsPort); }},
        {"connect to a TCP port not listed", From(4, EACCES), From(4, EACCES),
         [](F f) { return OnLoopback(OnSocket::Connect, SOCK_STREAM, f.unlistedPort); }},
        // What the service is for.
        {"look up localhost through /etc/hosts", kWorks, kWorks, LookUpLocalhost},
        {"verified HTTPS GET", kWorks, kWorks, HttpsGet},
    };
    // Every call returns the same vector, so references into it stay valid.
    return probes;
}

}  // namespace dyndesk::confine
