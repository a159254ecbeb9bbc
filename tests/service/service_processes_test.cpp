// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The processes behind the window's calls: an update runs in a service of its own that is gone
// after it, a replaced spawner is a clean image that holds no secret of the window's, a service
// sees the window's trust paths and nothing else of its environment, a service without its
// floor serves nothing, and a service that is killed is reaped at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/openssl/owned.h"
#include "service/child_process.h"
#include "service/messages.h"
#include "service/network_service.h"
#include "service/wire.h"
#include "tests/service/service_test_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pki.h"

namespace dyndesk::servicetest {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;
using testsupport::Answer;
using testsupport::ScriptedServer;

settings::ProviderSettings Provider(std::uint16_t port, const std::string& user,
                                    const std::string& password) {
    return {"127.0.0.1:" + std::to_string(port), user, password, "a.example", "", "", ""};
}

// A text no binary holds: made of random bytes at run time.
std::string RandomSecret(const std::string& prefix, std::size_t bytes) {
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    std::string hex = prefix;
    for (const unsigned char byte : raw) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// Waits (up to 10 s) until `pid` has ended, every thread of it.
void WaitUntilEnded(const platform::UniqueFd& ended) {
    pollfd watched{ended.get(), POLLIN, 0};
    ::poll(&watched, 1, 10'000);
}

TEST(UpdateService, EachUpdateRunsInAServiceOfItsOwnThatIsGoneAfterIt) {
    testsupport::TrustTestCa trust;
    service::NetworkService network{PlainSpawner()};
    ScriptedServer echo(TlsServer(), std::vector<Answer>(1, Reply(200, "203.0.113.7")));
    ASSERT_EQ(network.GetIp(Echo(echo.port())), "203.0.113.7");
    const std::vector<pid_t> lookup = testsupport::ChildrenOf(PlainSpawner()->pid());
    ASSERT_EQ(lookup.size(), 1u);
    std::vector<pid_t> seen;
    ScriptedServer provider(testsupport::PlainServerOptions(), [&](const std::string&) {
        for (pid_t pid : testsupport::ChildrenOf(PlainSpawner()->pid()))
            if (pid != lookup[0]) seen.push_back(pid);
        return Reply(200, "good");
    });
    for (const char* name : {"OVH", "EURODNS"}) {
        EXPECT_EQ(network.MajServer(name, Provider(provider.port(), "u", "p"), "203.0.113.7", {},
                                    PlainUpdate()),
                  std::string("MajServer: ") + name + "= good\r");
        // The lookup service runs on; the update's own is gone with its call.
        EXPECT_EQ(testsupport::ChildrenOf(PlainSpawner()->pid()), lookup) << name;
    }
    ASSERT_EQ(seen.size(), 2u) << "one update service beside the lookup's in each update";
    EXPECT_NE(seen[0], seen[1]);
    for (pid_t pid : seen) EXPECT_EQ(testsupport::ProcessState(pid), std::nullopt);
}

// The lookup service lives on from lookup to lookup while they succeed. One that failed may
// have failed on a file it can no longer read (a resolv.conf written anew by rename is another
// file than the one its ruleset grants): the next lookup runs in a new service.
TEST(LookupService, LivesOnWhileLookupsSucceedAndIsReplacedAfterOneFails) {
    testsupport::TrustTestCa trust;
    service::NetworkService network{PlainSpawner()};
    // Each request answered from this list, noting the service that sent it.
    const std::vector<Answer> answers{Reply(200, "203.0.113.7"), Reply(200, "203.0.113.7"),
                                      Reply(500, "busy"), Reply(200, "203.0.113.7")};
    std::vector<std::vector<pid_t>> servedBy;
    ScriptedServer echo(TlsServer(), [&](const std::string&) {
        servedBy.push_back(testsupport::ChildrenOf(PlainSpawner()->pid()));
        return answers.at(std::min(servedBy.size(), answers.size()) - 1);
    });
    EXPECT_EQ(network.GetIp(Echo(echo.port())), "203.0.113.7");
    EXPECT_EQ(network.GetIp(Echo(echo.port())), "203.0.113.7");
    EXPECT_THAT(network.GetIp(Echo(echo.port())), ::testing::StartsWith("GetIp: Error Code: 500"));
    EXPECT_EQ(network.GetIp(Echo(echo.port())), "203.0.113.7");
    ASSERT_EQ(servedBy.size(), 4u);
    for (const auto& services : servedBy) ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(servedBy[1], servedBy[0]) << "a good lookup keeps its service";
    EXPECT_EQ(servedBy[2], servedBy[0]);
    EXPECT_NE(servedBy[3], servedBy[2]) << "the lookup after a failed one has a service of its own";
}

// After the spawner is killed and replaced, and a lookup and an update have gone through, no
// process of the program but this one (the window) holds the update's user name, its password
// or a key of the window's: the new spawner is not a copy of the window.
TEST(CleanRespawn, NoProcessButTheWindowHoldsASecretAfterTheSpawnerIsReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "reading another process's memory needs root";
    testsupport::TrustTestCa trust;
    const std::string user = RandomSecret("user-", 12);
    const std::string password = RandomSecret("pass-", 12);
    const std::string key = RandomSecret("key-", 32);
    service::NetworkService network{PlainSpawner()};
    ScriptedServer echo(TlsServer(), std::vector<Answer>(2, Reply(200, "203.0.113.7")));
    ScriptedServer provider(testsupport::PlainServerOptions(),
                            std::vector<Answer>{Reply(200, "good")});
    ASSERT_EQ(network.GetIp(Echo(echo.port())), "203.0.113.7");
    const pid_t old = PlainSpawner()->pid();
    std::vector<platform::UniqueFd> ended;
    for (pid_t pid : testsupport::ChildrenOf(old)) ended.push_back(service::OpenPidfd(pid));
    ASSERT_EQ(::kill(old, SIGKILL), 0);
    for (const platform::UniqueFd& one : ended) WaitUntilEnded(one);  // they die with it

    ASSERT_EQ(network.GetIp(Echo(echo.port())), "203.0.113.7");
    ASSERT_NE(PlainSpawner()->pid(), old);
    const net::ChallengeHandler answer = [&](net::Authentication& a, bool& handled) {
        update::IdHTTPAuthorization(user, password, a, handled);
    };
    EXPECT_EQ(network.MajServer("OVH", Provider(provider.port(), user, password), "203.0.113.7",
                                answer, PlainUpdate()),
              "MajServer: OVH= good\r");
    ASSERT_EQ(provider.Requests().size(), 1u);
    const std::vector<pid_t> processes = testsupport::DescendantsOf(::getpid());
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes) {
        const auto found = testsupport::SecretsInMemory(pid, {user, password, key});
        ASSERT_TRUE(found) << "the memory of " << pid << " could not be read";
        EXPECT_THAT(*found, IsEmpty()) << "process " << pid;
    }
    // The scan itself finds them where they are.
    EXPECT_EQ(testsupport::SecretsInMemory(::getpid(), {user, password, key})->size(), 3u);
}

// What the service reads of its environment, as "NAME=value" lines.
std::string ServiceEnvironment() {
    const service::TrustPaths trust = service::TrustPaths::FromEnvironment();
    service::ServiceHandle started =
        EnvironmentSpawner()->StartService(service::ServiceRole::Lookup, trust, {53});
    if (started.channel.get() < 0) return "not started: " + started.error;
    const net::Deadline deadline{net::SteadyClock::now() + 10s, {}};
    service::ReadFrame(started.channel.get(), &deadline);  // its confinement
    const service::FrameRead sent = service::ReadFrame(started.channel.get(), &deadline);
    EnvironmentSpawner()->StopService(service::ServiceRole::Lookup);
    return service::DecodeResult(sent.payload)
        .value_or("no environment sent: " + std::to_string(static_cast<int>(sent.status)));
}

TEST(ServiceEnvironment, HoldsTheWindowsTrustPathsAloneAndUnsetWhereTheWindowsAre) {
    const service::TrustPaths before = service::TrustPaths::FromEnvironment();
    ::setenv("DYNDESK_TEST_SESSION_TOKEN", "secret", 1);
    const struct {
        const char* what;
        std::optional<std::string> file, dir;
        std::string seen;
    } cases[] = {
        {"neither", std::nullopt, std::nullopt, ""},
        {"the file alone", "/etc/ssl/a.pem", std::nullopt, "SSL_CERT_FILE=/etc/ssl/a.pem\n"},
        {"the folder alone", std::nullopt, "/etc/ssl/certs", "SSL_CERT_DIR=/etc/ssl/certs\n"},
        {"both, the folder a list", "/f.pem", "/a:/b",
         "SSL_CERT_FILE=/f.pem\nSSL_CERT_DIR=/a:/b\n"},
        {"both empty", "", "", "SSL_CERT_FILE=\nSSL_CERT_DIR=\n"},
    };
    for (const auto& c : cases) {
        service::TrustPaths{c.file, c.dir}.Export();
        const std::string seen = ServiceEnvironment();
        // Either order of the two lines.
        std::string swapped = seen;
        if (c.file && c.dir) {
            const std::size_t cut = seen.find('\n') + 1;
            swapped = seen.substr(cut) + seen.substr(0, cut);
        }
        EXPECT_TRUE(seen == c.seen || swapped == c.seen) << c.what << ": " << seen;
    }
    ::unsetenv("DYNDESK_TEST_SESSION_TOKEN");
    before.Export();
}

// The subject-name hash under which openssl rehash files a certificate.
std::string HashedName(const std::string& pemFile) {
    const openssl::BioPtr bio(BIO_new_file(pemFile.c_str(), "r"));
    const openssl::X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                    : nullptr);
    if (!cert) return {};
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.get()));
    return name;
}

TEST(ServiceTrust, ALookupTrustsATestCaFiledOnlyUnderItsHashInTheCertificateFolder) {
    const testsupport::TempFolder folder;
    const std::string hashed = HashedName(testsupport::TestPki::Get().caFile);
    ASSERT_FALSE(hashed.empty());
    std::filesystem::copy_file(testsupport::TestPki::Get().caFile, folder.File(hashed));
    testsupport::TrustTestCa trust(folder.File("nowhere.pem"));
    ::setenv("SSL_CERT_DIR", folder.path().c_str(), 1);  // put back by `trust`
    service::NetworkService network{PlainSpawner()};
    ScriptedServer echo(TlsServer(), std::vector<Answer>(1, Reply(200, "203.0.113.7")));
    EXPECT_EQ(network.GetIp(Echo(echo.port())), "203.0.113.7");
    // Without the folder the same service setup cannot verify the echo.
    ::setenv("SSL_CERT_DIR", testsupport::TestPki::Get().emptyCertDir.c_str(), 1);
    EXPECT_THAT(network.GetIp(Echo(echo.port())), ::testing::HasSubstr("Certificate check"));
}

// The spawner makes each update service's ruleset once, over the paths readable then: a root
// filed in the certificate folder afterwards, as a link to a file elsewhere (as
// update-ca-certificates files them), must be readable by the next update service all the same.
TEST(ServiceTrust, ARootLinkedIntoTheFolderBetweenTwoUpdatesIsTrustedByTheSecond) {
    const testsupport::TempFolder folder;
    const std::string hashed = HashedName(testsupport::TestPki::Get().caFile);
    ASSERT_FALSE(hashed.empty());
    testsupport::TrustTestCa trust(folder.File("nowhere.pem"));
    ::setenv("SSL_CERT_DIR", folder.path().c_str(), 1);  // put back by `trust`
    service::NetworkService network{PlainSpawner()};
    ScriptedServer provider(TlsServer(), std::vector<Answer>(2, Reply(200, "good")));
    update::UpdateOptions tls = PlainUpdate();
    tls.defaultScheme = "https";
    EXPECT_THAT(network.MajServer("OVH", Provider(provider.port(), "u", "p"), "1.2.3.4", {}, tls),
                ::testing::HasSubstr("Certificate check"));
    std::filesystem::create_symlink(testsupport::TestPki::Get().caFile, folder.File(hashed));
    EXPECT_EQ(network.MajServer("OVH", Provider(provider.port(), "u", "p"), "1.2.3.4", {}, tls),
              "MajServer: OVH= good\r");
}

TEST(ServiceFloor, AServiceWithoutItsSeccompFilterFailsEveryCallAndOpensNoSocket) {
    testsupport::TrustTestCa trust;
    service::NetworkService network{FloorlessSpawner()};
    ScriptedServer server(testsupport::PlainServerOptions(),
                          std::vector<Answer>(2, Reply(200, "good")));
    const std::string why =
        "The network service is not confined: the seccomp filter was not "
        "loaded (seccomp_load: refused by the test).";
    EXPECT_EQ(network.GetIp(Echo(server.port())), "GetIp: Error: " + why);
    EXPECT_EQ(
        network.MajServer("OVH", Provider(server.port(), "u", "p"), "1.2.3.4", {}, PlainUpdate()),
        "MajServer: OVH= Error: " + why);
    EXPECT_EQ(server.Connections(), 0u);
    EXPECT_THAT(testsupport::ChildrenOf(FloorlessSpawner()->pid()), IsEmpty());
}

long long CpuTicks(pid_t pid) {
    return testsupport::StatNumber(pid, 14).value_or(-1) +
           testsupport::StatNumber(pid, 15).value_or(-1);
}

TEST(ServiceReaping, AKilledServiceIsReapedAtOnceAndTheSpawnerSpendsNoTimeWaiting) {
    testsupport::TrustTestCa trust;
    service::NetworkService network{PlainSpawner()};
    ScriptedServer echo(TlsServer(), std::vector<Answer>(1, Reply(200, "203.0.113.7")));
    ASSERT_EQ(network.GetIp(Echo(echo.port())), "203.0.113.7");
    const pid_t spawner = PlainSpawner()->pid();
    const std::vector<pid_t> services = testsupport::ChildrenOf(spawner);
    ASSERT_EQ(services.size(), 1u);
    ASSERT_EQ(::kill(services[0], SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    while (testsupport::ProcessState(services[0]) && std::chrono::steady_clock::now() - killed < 1s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(testsupport::ProcessState(services[0]), std::nullopt) << "not reaped within 1 s";
    const long long before = CpuTicks(spawner);
    std::this_thread::sleep_for(500ms);
    // A spawner that waits by polling would spend most of this half second.
    EXPECT_LE(CpuTicks(spawner) - before, 2);
}

}  // namespace
}  // namespace dyndesk::servicetest
