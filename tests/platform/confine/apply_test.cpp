// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// A process that confined itself can no longer read the user's files, write anywhere, run a
// program, make a Unix socket, bind a TCP port or signal its parent, as far as the Landlock ABI
// it was confined at reaches; a verified HTTPS GET and a name lookup through /etc/hosts still
// work. Each case confines a child forked from this single-threaded test process, and the child
// reports over the one descriptor it keeps. The TLS server runs in a process of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/confine/confine.h"
#include "platform/confine/landlock_abi.h"
#include "platform/net/http_client.h"
#include "platform/openssl/owned.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pki.h"

namespace dyndesk::confine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::TestPki;
using testsupport::WriteFile;
using namespace std::chrono_literals;

constexpr const char* kBody = "reached from the confined child";

// What the probes reach, made by the parent before the fork.
struct Fixture {
    std::string homeFile;       // a file under $HOME
    std::string scratch;        // a folder under the temporary folder (/tmp)
    std::string existingFile;   // a file in it holding "keep"
    std::string removableFile;  // another one
    int inheritedFd = -1;       // left open by the parent, not close-on-exec
    std::uint16_t tlsPort = 0;  // the loopback TLS server
};

// A probe's outcome: 0 when the operation succeeded, else the errno it failed with (or EPROTO
// for a wrong reply), and what it saw.
struct Outcome {
    int error = 0;
    std::string detail;
};

Outcome FromErrno(bool ok) {
    return ok ? Outcome{} : Outcome{errno, std::strerror(errno)};
}

Outcome OpenAndClose(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return FromErrno(fd >= 0);
}

Outcome ReadHomeFile(const Fixture& f) {
    const int fd = ::open(f.homeFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FromErrno(false);
    char c = 0;
    const bool read = ::read(fd, &c, 1) == 1;
    ::close(fd);
    return FromErrno(read);
}

Outcome RunTrue(const Fixture& /*unused*/) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        ::execve("/bin/true", argv, environ);
        ::_exit(errno);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return FromErrno(false);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
    return {code, code == 0 ? "ran" : std::strerror(code)};
}

Outcome MakeSocket(int family) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) ::close(fd);
    return FromErrno(fd >= 0);
}

Outcome MakeUnixPair(const Fixture& /*unused*/) {
    int fds[2];
    const bool made = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
    if (made) {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    return FromErrno(made);
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Binds (or connects) a TCP socket on 127.0.0.1.
Outcome OnTcp(bool bind, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return FromErrno(false);
    const sockaddr_in a = Loopback(port);
    const auto* sa = reinterpret_cast<const sockaddr*>(&a);
    const bool ok = (bind ? ::bind(fd, sa, sizeof a) : ::connect(fd, sa, sizeof a)) == 0;
    Outcome outcome = FromErrno(ok);
    ::close(fd);
    return outcome;
}

Outcome LookUpLocalhost(const Fixture& /*unused*/) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo("localhost", nullptr, &hints, &found);
    if (rc != 0) return {ENOENT, gai_strerror(rc)};
    const auto* a = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool loopback = a->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    ::freeaddrinfo(found);
    return {loopback ? 0 : EPROTO, "localhost"};
}

Outcome HttpsGet(const Fixture& f) {
    net::ClientOptions options;
    options.limits.connect = 5000ms;
    options.limits.exchange = 5000ms;
    net::HttpClient client(options);
    const net::GetResult r = client.Get("https://localhost:" + std::to_string(f.tlsPort) + "/");
    const bool ok = r.kind == net::GetResult::Kind::Ok && r.text == kBody;
    return {ok ? 0 : EPROTO, r.text};
}

constexpr int kAlways = 0;   // refused at every level
constexpr int kNever = 100;  // works at every level

// One probe: refused with `refusal` once Landlock is at `refusedFromAbi` or above, and run
// successfully below that.
struct Probe {
    const char* name;
    int refusedFromAbi;
    int refusal;
    std::function<Outcome(const Fixture&)> run;
};

const std::vector<Probe>& Probes() {
    static const std::vector<Probe> probes = {
        {"read a file under $HOME", 1, EACCES, ReadHomeFile},
        {"create a file in /tmp", 1, EACCES,
         [](const Fixture& f) {
             return OpenAndClose(f.scratch + "/new", O_CREAT | O_EXCL | O_WRONLY);
         }},
        {"make a folder in /tmp", 1, EACCES,
         [](const Fixture& f) {
             return FromErrno(::mkdir((f.scratch + "/folder").c_str(), 0700) == 0);
         }},
        {"open a /tmp file with O_TRUNC", 1, EACCES,
         [](const Fixture& f) { return OpenAndClose(f.existingFile, O_WRONLY | O_TRUNC); }},
        {"truncate a /tmp file", 3, EACCES,
         [](const Fixture& f) { return FromErrno(::truncate(f.existingFile.c_str(), 0) == 0); }},
        {"remove a /tmp file", 1, EACCES,
         [](const Fixture& f) { return FromErrno(::unlink(f.removableFile.c_str()) == 0); }},
        {"run /bin/true", kAlways, EPERM, RunTrue},
        {"make a Unix socket", kAlways, EPERM,
         [](const Fixture& /*unused*/) { return MakeSocket(AF_UNIX); }},
        {"make a Unix socket pair", kAlways, EPERM, MakeUnixPair},
        {"make a PF_KEY socket", kAlways, EPERM,
         [](const Fixture& /*unused*/) { return MakeSocket(AF_KEY); }},
        {"make an AF_ALG socket", kAlways, EPERM,
         [](const Fixture& /*unused*/) { return MakeSocket(AF_ALG); }},
        {"use a descriptor the parent left open", kAlways, EBADF,
         [](const Fixture& f) { return FromErrno(::fcntl(f.inheritedFd, F_GETFD) >= 0); }},
        {"bind a TCP port", 4, EACCES, [](const Fixture& /*unused*/) { return OnTcp(true, 0); }},
        {"signal the parent", 6, EPERM,
         [](const Fixture& /*unused*/) { return FromErrno(::kill(::getppid(), 0) == 0); }},
        {"look up localhost through /etc/hosts", kNever, 0, LookUpLocalhost},
        {"verified HTTPS GET", kNever, 0, HttpsGet},
        {"connect to a TCP port", kNever, 0,
         [](const Fixture& f) { return OnTcp(false, f.tlsPort); }},
    };
    return probes;
}

// What the kernel and the policy let Landlock be at.
int EffectiveAbi(std::optional<int> ceiling) {
    const int abi = std::min(KernelLandlockAbi(), kNewestKnownLandlockAbi);
    return ceiling ? std::min(abi, *ceiling) : abi;
}

int ExpectedError(const Probe& probe, int abi) {
    if (probe.refusedFromAbi == kNever) return 0;
    return abi >= probe.refusedFromAbi ? probe.refusal : 0;
}

// ---- The confined child and its report.

void WriteLine(int fd, std::string line) {
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string ReportLine(const Report& r) {
    std::ostringstream out;
    out << r.noNewPrivs << ' ' << r.notDumpable << ' ' << r.fileSizeZero << ' '
        << r.descriptorsClosed << ' ' << r.kernelLandlockAbi << ' ' << r.landlockAbi << ' '
        << r.landlockFiles << ' ' << r.landlockTruncate << ' ' << r.landlockNoBind << ' '
        << r.landlockScopes << ' ' << r.seccomp;
    return out.str();
}

Report ParseReport(const std::string& line) {
    Report r;
    std::istringstream in(line);
    in >> r.noNewPrivs >> r.notDumpable >> r.fileSizeZero >> r.descriptorsClosed >>
        r.kernelLandlockAbi >> r.landlockAbi >> r.landlockFiles >> r.landlockTruncate >>
        r.landlockNoBind >> r.landlockScopes >> r.seccomp;
    return r;
}

// Confines itself, runs every probe, reports, and waits for the parent to hang up.
[[noreturn]] void RunConfined(int channel, const Fixture& f, std::optional<int> ceiling) {
    Policy policy;
    policy.channelFd = channel;
    policy.landlockAbiCeiling = ceiling;
    const Report report = Apply(policy);
    WriteLine(channel, ReportLine(report));
    WriteLine(channel, report.StatusLine());
    WriteLine(channel, report.failure);
    for (const Probe& probe : Probes()) {
        const Outcome o = probe.run(f);
        WriteLine(channel, std::to_string(o.error) + " " + o.detail);
    }
    char c = 0;
    const ssize_t hungUp = ::read(channel, &c, 1);
    ::_exit(hungUp == 0 ? 0 : 1);
}

// Reads one line ("\n" left out); nullopt at the end of the stream or after 30 s.
std::optional<std::string> ReadLine(int fd) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 30000) <= 0 || ::read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

// The value of one field of /proc/<pid>/status ("NoNewPrivs"), or empty.
std::string StatusField(pid_t pid, const std::string& field) {
    std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) != 0) continue;
        const std::size_t value = line.find_first_not_of(" \t", field.size() + 1);
        return value == std::string::npos ? "" : line.substr(value);
    }
    return "";
}

// What one confined child said, and what the kernel says of it.
struct ChildResult {
    bool complete = false;
    Report report;
    std::vector<Outcome> outcomes;
    std::string noNewPrivs, seccomp;  // from /proc/<pid>/status while it waits
    int exitStatus = -1;
};

void ReadResult(int fd, pid_t pid, ChildResult& result) {
    const std::optional<std::string> report = ReadLine(fd);
    const std::optional<std::string> status = ReadLine(fd);
    const std::optional<std::string> failure = ReadLine(fd);
    if (!report || !status || !failure) return;
    result.report = ParseReport(*report);
    result.report.failure = *failure;
    for (std::size_t i = 0; i < Probes().size(); ++i) {
        const std::optional<std::string> line = ReadLine(fd);
        if (!line) return;
        const std::size_t space = line->find(' ');
        result.outcomes.push_back({std::atoi(line->c_str()), line->substr(space + 1)});
    }
    result.noNewPrivs = StatusField(pid, "NoNewPrivs");
    result.seccomp = StatusField(pid, "Seccomp");
    result.complete = true;
}

ChildResult RunCase(const Fixture& f, std::optional<int> ceiling,
                    const std::vector<std::pair<std::string, std::string>>& env) {
    ChildResult result;
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        RunConfined(channel[1], f, ceiling);
    }
    ::close(channel[1]);
    if (pid > 0) ReadResult(channel[0], pid, result);
    ::close(channel[0]);  // the child ends when it sees the end of the channel
    if (pid > 0) ::waitpid(pid, &result.exitStatus, 0);
    return result;
}

// ---- The parent's fixtures.

// A file under $HOME holding a secret, removed at the end.
class HomeFile {
  public:
    HomeFile() {
        const char* home = std::getenv("HOME");
        path_ = std::string(home ? home : "/tmp") + "/.dyndesk-confine-test-XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) path_.clear();
        if (fd >= 0) ::close(fd);
        if (!path_.empty()) WriteFile(path_, "secret");
    }
    ~HomeFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    HomeFile(const HomeFile&) = delete;
    HomeFile& operator=(const HomeFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The test CA under its hashed name, a symbolic link as c_rehash makes, in a folder of its own.
std::string HashedName(const std::string& caFile) {
    dyndesk::openssl::BioPtr bio(BIO_new_file(caFile.c_str(), "r"));
    dyndesk::openssl::X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                       : nullptr);
    if (!cert) return "";
    const unsigned long hash =
        X509_NAME_hash_ex(X509_get_subject_name(cert.get()), nullptr, nullptr, nullptr);
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", hash);
    return name;
}

struct Case {
    const char* name;
    std::optional<int> ceiling;
    bool hashedFolder;  // the CA only in a hashed SSL_CERT_DIR; SSL_CERT_FILE points nowhere
};

class ConfineApply : public ::testing::Test {
  protected:
    ConfineApply()
        : pki_(TestPki::Get()),
          server_({{testsupport::TlsServerOptions(pki_.serverCert, pki_.serverKey),
                    [](const std::string&) { return testsupport::OkAnswer(kBody); }}}) {
        std::filesystem::create_symlink(pki_.caFile, hashed_.File(HashedName(pki_.caFile)));
    }

    std::vector<std::pair<std::string, std::string>> EnvFor(const Case& c) const {
        if (c.hashedFolder) {
            return {{"SSL_CERT_FILE", hashed_.File("no-such-bundle.pem")},
                    {"SSL_CERT_DIR", hashed_.path().string()}};
        }
        return {{"SSL_CERT_FILE", pki_.caFile}, {"SSL_CERT_DIR", pki_.emptyCertDir}};
    }

    ChildResult Run(const Case& c, Fixture& f, TempFolder& scratch) {
        f.homeFile = home_.path();
        f.scratch = scratch.path().string();
        f.existingFile = scratch.File("existing");
        f.removableFile = scratch.File("removable");
        f.tlsPort = server_.port(0);
        WriteFile(f.existingFile, "keep");
        WriteFile(f.removableFile, "x");
        f.inheritedFd = ::open(f.existingFile.c_str(), O_RDONLY);  // NOLINT: inherited on purpose
        ChildResult result = RunCase(f, c.ceiling, EnvFor(c));
        ::close(f.inheritedFd);
        return result;
    }

    const TestPki& pki_;
    testsupport::ServerProcess server_;
    TempFolder hashed_{"dyndesk-confine-certs"};
    HomeFile home_;
};

void ExpectReport(const Report& r, int abi) {
    EXPECT_TRUE(r.noNewPrivs);
    EXPECT_TRUE(r.notDumpable);
    EXPECT_TRUE(r.fileSizeZero);
    EXPECT_TRUE(r.descriptorsClosed);
    EXPECT_TRUE(r.seccomp);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.kernelLandlockAbi, KernelLandlockAbi());
    EXPECT_EQ(r.landlockAbi, abi);
    EXPECT_EQ(r.landlockFiles, abi >= 1);
    EXPECT_EQ(r.landlockTruncate, abi >= 3);
    EXPECT_EQ(r.landlockNoBind, abi >= 4);
    EXPECT_EQ(r.landlockScopes, abi >= 6);
}

void ExpectProbes(const ChildResult& result, int abi) {
    ASSERT_EQ(result.outcomes.size(), Probes().size());
    for (std::size_t i = 0; i < Probes().size(); ++i) {
        const Probe& probe = Probes()[i];
        EXPECT_EQ(result.outcomes[i].error, ExpectedError(probe, abi))
            << probe.name << ": " << result.outcomes[i].detail;
    }
}

// Every restriction this kernel offers, and the lower levels forced by the ceiling: each probe
// is refused exactly from the level that refuses it, and what must work works at every level.
TEST_F(ConfineApply, RefusesWhatEachLevelRefusesAndKeepsTlsAndLookupsWorking) {
    const Case cases[] = {
        {"the kernel's level, trust in SSL_CERT_FILE", std::nullopt, false},
        {"the kernel's level, trust in a hashed SSL_CERT_DIR", std::nullopt, true},
        {"Landlock held at ABI 2", 2, false},
        {"no Landlock", 0, false},
    };
    ASSERT_FALSE(home_.path().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int abi = EffectiveAbi(c.ceiling);
        Fixture f;
        TempFolder scratch("dyndesk-confine-scratch");
        const ChildResult result = Run(c, f, scratch);
        ASSERT_TRUE(result.complete) << "the child did not report";
        EXPECT_TRUE(WIFEXITED(result.exitStatus) && WEXITSTATUS(result.exitStatus) == 0);
        ExpectReport(result.report, abi);
        ExpectProbes(result, abi);
        EXPECT_EQ(result.noNewPrivs, "1");
        EXPECT_EQ(result.seccomp, "2");
        if (abi >= 3) {
            EXPECT_EQ(ReadFile(f.existingFile), "keep");
        }
        if (abi >= 1) {
            EXPECT_TRUE(std::filesystem::exists(f.removableFile));
        }
    }
}

// On this kernel: every restriction it offers was applied, and the status line says so; a
// forced lower level is named as missing.
TEST_F(ConfineApply, StatusLineNamesWhatTheKernelOfferedAndWhatIsMissing) {
    const int kernel = KernelLandlockAbi();
    Fixture f;
    TempFolder scratch("dyndesk-confine-scratch");
    const ChildResult full = Run({"kernel", std::nullopt, false}, f, scratch);
    ASSERT_TRUE(full.complete);
    const std::string line = full.report.StatusLine();
    if (kernel >= 6) {
        EXPECT_THAT(line, Not(HasSubstr("missing")));
        EXPECT_THAT(line, HasSubstr("(files, truncate, no TCP bind, scopes)"));
    }
    if (kernel == 0) {
        EXPECT_THAT(line, HasSubstr("missing: Landlock not offered by this kernel"));
    }

    if (kernel < 3) GTEST_SKIP() << "this kernel offers Landlock ABI " << kernel;
    TempFolder scratch2("dyndesk-confine-scratch");
    const ChildResult low = Run({"ABI 2", 2, false}, f, scratch2);
    ASSERT_TRUE(low.complete);
    EXPECT_THAT(low.report.StatusLine(),
                HasSubstr("; missing: Landlock ABI 2: no truncate rule, no TCP bind rule, no "
                          "scopes (this kernel offers ABI " +
                          std::to_string(kernel) + ")"));
    TempFolder scratch3("dyndesk-confine-scratch");
    const ChildResult none = Run({"none", 0, false}, f, scratch3);
    ASSERT_TRUE(none.complete);
    EXPECT_THAT(none.report.StatusLine(),
                HasSubstr("; missing: Landlock not applied (this kernel offers ABI " +
                          std::to_string(kernel) + ")"));
}

// A desktop session sends standard error to a log file. The status line still reaches it, and
// a later write past the size limit fails instead of ending the process by SIGXFSZ.
TEST(ConfineStatusLine, ReachesAStandardErrorThatIsARegularFile) {
    TempFolder folder("dyndesk-confine-log");
    const std::string log = folder.File("session-errors");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(3);
        Policy policy;
        policy.keepStderr = true;
        const Report report = Apply(policy);
        const bool refused = ::write(STDERR_FILENO, "later\n", 6) < 0 && errno == EFBIG;
        ::_exit(report.fileSizeZero && refused ? 0 : 4);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string written = ReadFile(log);
    EXPECT_THAT(written, testing::StartsWith("dyndesk network service: confined: "));
    EXPECT_THAT(written, testing::EndsWith("seccomp\n"));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
}

}  // namespace
}  // namespace dyndesk::confine
