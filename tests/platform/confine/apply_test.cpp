// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// A process that confined itself can do what the probes' table says at each Landlock level,
// from none to the newest known, under the whole confinement and under Landlock alone: the
// seccomp floor holds whatever Landlock offers, and a verified HTTPS GET and a name lookup
// through /etc/hosts still work. Each case confines a child forked from this single-threaded
// test process, with a filter that kills it on a call missing from its allow-list, and the
// child reports over the one descriptor it keeps. The TLS server runs in a process of its own.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/confine/confine.h"
#include "platform/confine/landlock.h"
#include "platform/confine/landlock_abi.h"
#include "platform/confine/prepared.h"
#include "platform/confine/readable_paths.h"
#include "platform/openssl/owned.h"
#include "tests/platform/confine/probes.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_listener.h"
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

constexpr const char* kBody = "reached from the confined child";

// What a child applies before its probes.
enum class Mode {
    Confined,       // Apply, as the service does, killed on a call off its allow-list
    Prepared,       // the same, with the ruleset and filters made first, as the spawner does
    LandlockAlone,  // the Landlock ruleset and no-new-privs only
};

// What the kernel and the ceiling let Landlock be at.
int EffectiveAbi(std::optional<int> ceiling) {
    return LandlockAbiToUse(KernelLandlockAbi(), ceiling);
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
        << r.descriptorsClosed << ' ' << r.kernelLandlockAbi << ' ' << r.landlockTurnedOff << ' '
        << r.landlockAbi << ' ' << r.landlockFiles << ' ' << r.seccomp;
    return out.str();
}

Report ParseReport(const std::string& line) {
    Report r;
    std::istringstream in(line);
    in >> r.noNewPrivs >> r.notDumpable >> r.fileSizeZero >> r.descriptorsClosed >>
        r.kernelLandlockAbi >> r.landlockTurnedOff >> r.landlockAbi >> r.landlockFiles >> r.seccomp;
    return r;
}

// The Landlock ruleset alone, after no-new-privs, as the report of what was applied.
Report RestrictWithLandlockAlone(const Fixture& f, std::optional<int> ceiling) {
    Report r;
    r.noNewPrivs = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    r.kernelLandlockAbi = KernelLandlockAbi();
    r.landlockAbi = EffectiveAbi(ceiling);
    if (r.landlockAbi > 0) {
        r.landlockFiles =
            RestrictWithLandlock(r.landlockAbi, ReadablePaths(), {f.tlsPort}, r.failure);
    }
    return r;
}

// Confines itself, runs every probe, reports, and waits for the parent to hang up.
[[noreturn]] void RunConfined(Mode mode, const Fixture& f, std::optional<int> ceiling) {
    Report report;
    if (mode != Mode::LandlockAlone) {
        Policy policy;
        policy.channelFd = f.channelFd;
        policy.connectPorts = {f.tlsPort};
        policy.landlockAbiCeiling = ceiling;
        policy.killUnlisted = true;
        // Made in this process's environment, which is the one it probes in.
        std::optional<Prepared> prepared;
        if (mode == Mode::Prepared)
            policy.prepared = &prepared.emplace(Prepared::Make(ceiling, true));
        report = Apply(policy);
    } else {
        report = RestrictWithLandlockAlone(f, ceiling);
    }
    WriteLine(f.channelFd, ReportLine(report));
    WriteLine(f.channelFd, report.StatusLine());
    WriteLine(f.channelFd, report.failure);
    for (const Probe& probe : Probes()) {
        const Outcome o = probe.run(f);
        WriteLine(f.channelFd, std::to_string(o.error) + " " + o.detail);
    }
    char c = 0;
    const ssize_t hungUp = ::read(f.channelFd, &c, 1);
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
    std::string standardOutput;       // what reached the pipe passed as its standard output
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

std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

ChildResult RunCase(Mode mode, Fixture f, std::optional<int> ceiling, const Environment& env) {
    ChildResult result;
    int channel[2];
    int output[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return result;
    if (::pipe2(output, O_CLOEXEC) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        ::close(output[0]);
        if (::dup2(output[1], STDOUT_FILENO) < 0) ::_exit(3);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        f.channelFd = channel[1];
        RunConfined(mode, f, ceiling);
    }
    ::close(channel[1]);
    ::close(output[1]);
    if (pid > 0) ReadResult(channel[0], pid, result);
    ::close(channel[0]);  // the child ends when it sees the end of the channel
    if (pid > 0) ::waitpid(pid, &result.exitStatus, 0);
    result.standardOutput = ReadAll(output[0]);
    ::close(output[0]);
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

// The TLS server, alive for all the cases of one test: ten confined children, each a few
// TLS handshakes, take well over its default lifetime in a sanitizer build on a busy machine.
testsupport::ServerOptions ServerOptions(const TestPki& pki) {
    testsupport::ServerOptions options =
        testsupport::TlsServerOptions(pki.serverCert, pki.serverKey);
    options.lifetime = std::chrono::minutes(4);
    return options;
}

struct Case {
    const char* name;
    std::optional<int> ceiling;
    bool hashedFolder;  // the CA only in a hashed SSL_CERT_DIR; SSL_CERT_FILE points nowhere
};

class ConfineApply : public ::testing::Test {
  protected:
    ConfineApply()
        : pki_(TestPki::Get()), server_({{ServerOptions(pki_), [](const std::string&) {
                                              return testsupport::OkAnswer(kBody);
                                          }}}) {
        std::filesystem::create_symlink(pki_.caFile, hashed_.File(HashedName(pki_.caFile)));
        unlisted_.Listen(16);
    }

    Environment EnvFor(const Case& c) const {
        if (c.hashedFolder) {
            return {{"SSL_CERT_FILE", hashed_.File("no-such-bundle.pem")},
                    {"SSL_CERT_DIR", hashed_.path().string()}};
        }
        return {{"SSL_CERT_FILE", pki_.caFile}, {"SSL_CERT_DIR", pki_.emptyCertDir}};
    }

    ChildResult Run(Mode mode, const Case& c, Fixture& f, TempFolder& scratch) {
        f.homeFile = home_.path();
        f.scratch = scratch.path().string();
        f.existingFile = scratch.File("existing");
        f.removableFile = scratch.File("removable");
        f.tlsPort = server_.port(0);
        f.unlistedPort = unlisted_.port();
        WriteFile(f.existingFile, "keep");
        WriteFile(f.removableFile, "x");
        f.inheritedFd = ::open(f.existingFile.c_str(), O_RDONLY);  // NOLINT: inherited on purpose
        ChildResult result = RunCase(mode, f, c.ceiling, EnvFor(c));
        ::close(f.inheritedFd);
        return result;
    }

    const TestPki& pki_;
    testsupport::ServerProcess server_;
    testsupport::LoopbackListener unlisted_;
    TempFolder hashed_{"dyndesk-confine-certs"};
    HomeFile home_;
};

void ExpectReport(const Report& r, int abi) {
    EXPECT_TRUE(r.noNewPrivs);
    EXPECT_TRUE(r.notDumpable);
    EXPECT_TRUE(r.fileSizeZero);
    EXPECT_TRUE(r.descriptorsClosed);
    EXPECT_TRUE(r.seccomp);
    EXPECT_TRUE(r.FloorHeld());
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.kernelLandlockAbi, KernelLandlockAbi());
    EXPECT_EQ(r.landlockAbi, abi);
    EXPECT_EQ(r.landlockFiles, abi >= 1);
}

void ExpectProbes(const ChildResult& result, Mode mode, int abi) {
    ASSERT_EQ(result.outcomes.size(), Probes().size());
    for (std::size_t i = 0; i < Probes().size(); ++i) {
        const Probe& probe = Probes()[i];
        const Levels& levels = mode == Mode::LandlockAlone ? probe.landlockAlone : probe.confined;
        const int expected = levels.At(abi);
        if (expected == kAnyOutcome) continue;
        EXPECT_EQ(result.outcomes[i].error, expected)
            << probe.name << ": " << result.outcomes[i].detail;
    }
}

const Case kCases[] = {
    {"the kernel's level, trust in SSL_CERT_FILE", std::nullopt, false},
    {"the kernel's level, trust in a hashed SSL_CERT_DIR", std::nullopt, true},
    {"no Landlock", 0, false},
    {"Landlock held at ABI 1", 1, false},
    {"Landlock held at ABI 2, as on Debian 12's kernel", 2, false},
    {"Landlock held at ABI 3", 3, false},
    {"Landlock held at ABI 4", 4, false},
    {"Landlock held at ABI 5", 5, false},
    {"Landlock held at ABI 6", 6, false},
    {"Landlock held at ABI 7", 7, false},
};

// Every level from none to the newest known (a level above the kernel's is the kernel's): each
// probe has the outcome its row expects at that level, the ruleset of a level below the
// kernel's is accepted, and the kernel shows the child without new privileges under seccomp.
// The same with the ruleset and the filters made before, as the spawner makes them for each
// service.
TEST_F(ConfineApply, EachLevelRefusesWhatItsRowsSayAndKeepsTlsAndLookupsWorking) {
    ASSERT_FALSE(home_.path().empty());
    for (const Mode mode : {Mode::Confined, Mode::Prepared})
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (mode == Mode::Prepared ? ", prepared" : ""));
            const int abi = EffectiveAbi(c.ceiling);
            Fixture f;
            TempFolder scratch("dyndesk-confine-scratch");
            const ChildResult result = Run(mode, c, f, scratch);
            ASSERT_TRUE(result.complete)
                << "the child did not report (status " << result.exitStatus << ")";
            EXPECT_TRUE(WIFEXITED(result.exitStatus) && WEXITSTATUS(result.exitStatus) == 0);
            ExpectReport(result.report, abi);
            ExpectProbes(result, mode, abi);
            EXPECT_EQ(result.noNewPrivs, "1");
            EXPECT_EQ(result.seccomp, "2");
            EXPECT_EQ(result.standardOutput, "") << "standard output is not /dev/null";
            EXPECT_EQ(ReadFile(f.existingFile), "keep");
            EXPECT_TRUE(std::filesystem::exists(f.removableFile));
        }
}

// Landlock, the second line behind the filter, at each level on its own: what each ABI adds
// (truncate at 3, TCP ports at 4, device ioctls at 5, signals scoped at 6) starts there.
TEST_F(ConfineApply, LandlockAloneRefusesFromTheLevelThatBringsEachRight) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int abi = EffectiveAbi(c.ceiling);
        Fixture f;
        TempFolder scratch("dyndesk-confine-scratch");
        const ChildResult result = Run(Mode::LandlockAlone, c, f, scratch);
        ASSERT_TRUE(result.complete) << "the child did not report";
        EXPECT_EQ(result.report.failure, "");
        EXPECT_EQ(result.report.landlockFiles, abi >= 1);
        ExpectProbes(result, Mode::LandlockAlone, abi);
    }
}

// On this kernel: every restriction it offers was applied, and the status line says so; a
// forced lower level is named as missing.
TEST_F(ConfineApply, StatusLineNamesWhatTheKernelOfferedAndWhatIsMissing) {
    const int kernel = KernelLandlockAbi();
    Fixture f;
    TempFolder scratch("dyndesk-confine-scratch");
    const ChildResult full = Run(Mode::Confined, {"kernel", std::nullopt, false}, f, scratch);
    ASSERT_TRUE(full.complete);
    const std::string line = full.report.StatusLine();
    if (kernel >= 6) {
        EXPECT_THAT(line, Not(HasSubstr("missing")));
        EXPECT_THAT(line, HasSubstr("(files, truncate, TCP ports, device ioctl, scopes)"));
    }
    if (kernel == 0) {
        EXPECT_THAT(line, HasSubstr("missing: Landlock "));
    }

    if (kernel < 3) GTEST_SKIP() << "this kernel offers Landlock ABI " << kernel;
    TempFolder scratch2("dyndesk-confine-scratch");
    const ChildResult low = Run(Mode::Confined, {"ABI 2", 2, false}, f, scratch2);
    ASSERT_TRUE(low.complete);
    EXPECT_THAT(low.report.StatusLine(),
                HasSubstr("; missing: Landlock ABI 2: no truncate rule, no TCP port rule, no "
                          "device ioctl rule, no scopes (this kernel offers ABI " +
                          std::to_string(kernel) + ")"));
    TempFolder scratch3("dyndesk-confine-scratch");
    const ChildResult none = Run(Mode::Confined, {"none", 0, false}, f, scratch3);
    ASSERT_TRUE(none.complete);
    EXPECT_THAT(none.report.StatusLine(),
                HasSubstr("; missing: Landlock not applied (this kernel offers ABI " +
                          std::to_string(kernel) + ")"));
}

// A call off the service's allow-list fails with EPERM, or, in the tests' strict mode, kills
// the service, so that a call the list lacks fails the suite instead of a feature.
TEST(ConfineAllowList, RefusesACallOffTheListOrKillsInStrictMode) {
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "default");
        const pid_t pid = ::fork();
        if (pid == 0) {
            Policy policy;
            policy.keepStderr = false;
            policy.killUnlisted = strict;
            if (!Apply(policy).seccomp) ::_exit(2);
            char folder[256];
            const bool refused = ::syscall(SYS_getcwd, folder, sizeof folder) < 0 && errno == EPERM;
            ::_exit(refused ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (strict) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
}

// The ABI the ruleset is built for: the kernel's, held at the newest known and at the ceiling.
TEST(ConfineLandlockAbi, TheKernelsHeldAtTheNewestKnownAndTheCeiling) {
    const struct {
        int kernel;
        std::optional<int> ceiling;
        int used;
    } rows[] = {
        {0, std::nullopt, 0},
        {2, std::nullopt, 2},
        {7, std::nullopt, 7},
        {9, std::nullopt, 7},
        {7, 4, 4},
        {2, 5, 2},
        {9, 0, 0},
        {7, -1, 0},
    };
    ASSERT_EQ(kNewestKnownLandlockAbi, 7);
    for (const auto& row : rows) {
        EXPECT_EQ(LandlockAbiToUse(row.kernel, row.ceiling), row.used)
            << "kernel " << row.kernel << ", ceiling " << row.ceiling.value_or(99);
    }
}

// The spawner keeps fork and its socket pairs, but types nothing into a terminal, changes none
// of its settings and runs no program.
TEST(ConfineForker, RefusesTerminalIoctlsAndProgramsButForks) {
    int channel[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string error;
        if (!ConfineForker(error)) ::_exit(2);
        char c = 'x';
        termios settings{};
        const bool sti = ::ioctl(channel[0], TIOCSTI, &c) < 0 && errno == EPERM;
        const bool tcsets = ::ioctl(channel[0], TCSETS, &settings) < 0 && errno == EPERM;
        const bool other = ::ioctl(channel[0], FIONREAD, &c) == 0;  // a socket's own still works
        int pair[2];
        const bool paired = ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0;
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        const bool ran = ::execve("/bin/true", argv, environ) == 0;
        const pid_t forked = ::fork();
        if (forked == 0) ::_exit(0);
        int status = 0;
        const bool reaped = forked > 0 && ::waitpid(forked, &status, 0) == forked;
        ::_exit(sti && tcsets && other && paired && !ran && reaped ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(channel[0]);
    ::close(channel[1]);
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
