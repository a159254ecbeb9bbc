// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The trust bundle's index: which blocks it notes, where it stops, and that a lookup by name
// through it gives the roots of that name only.
#include "platform/net/bundle_lookup.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ui.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/openssl/owned.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_pki.h"

namespace dyndesk::net {
namespace {

using dyndesk::openssl::BioPtr;
using dyndesk::openssl::X509ObjectPtr;
using dyndesk::openssl::X509Ptr;
using dyndesk::openssl::X509StoreCtxPtr;
using dyndesk::openssl::X509StorePtr;

using testsupport::ReadFile;
using testsupport::TestPki;
using testsupport::WriteFile;

X509Ptr Certificate(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

unsigned long SubjectHash(const std::string& pem) {
    return X509_NAME_hash_ex(X509_get_subject_name(Certificate(pem).get()), nullptr, nullptr,
                             nullptr);
}

// `der` as a PEM certificate block.
std::string PemOf(const std::string& der) {
    BioPtr out(BIO_new(BIO_s_mem()));
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    PEM_write_bio(out.get(), "CERTIFICATE", "", p, static_cast<long>(der.size()));
    char* text = nullptr;
    const long n = BIO_get_mem_data(out.get(), &text);
    return {text, static_cast<std::size_t>(n)};
}

// The certificate with its public key's outer tag made a SET: the name before it still reads,
// the certificate as a whole no longer does.
std::string DamagedPastItsName(const std::string& pem) {
    const X509Ptr cert = Certificate(pem);
    unsigned char* der = nullptr;
    const int size = i2d_X509(cert.get(), &der);
    unsigned char* key = nullptr;
    const int keySize = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &key);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(size));
    const std::size_t at =
        bytes.find(std::string(reinterpret_cast<char*>(key), static_cast<std::size_t>(keySize)));
    OPENSSL_free(der);
    OPENSSL_free(key);
    if (at == std::string::npos) return {};
    bytes[at] = 0x31;
    return PemOf(bytes);
}

// The certificate with its outer length in the indefinite form that BER allows and DER does not:
// OpenSSL still reads it.
std::string WithIndefiniteLength(const std::string& pem) {
    const X509Ptr cert = Certificate(pem);
    unsigned char* der = nullptr;
    const int size = i2d_X509(cert.get(), &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(size));
    OPENSSL_free(der);
    // 30 82 hi lo <contents> becomes 30 80 <contents> 00 00.
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[1]) != 0x82) return {};
    bytes = std::string("\x30\x80", 2) + bytes.substr(4) + std::string(2, '\0');
    return PemOf(bytes);
}

const char kKeyBlock[] = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
const char kBrokenBlock[] = "-----BEGIN CERTIFICATE-----\nMIIB!!!!\n-----END CERTIFICATE-----\n";

TEST(BundleIndex, NotesEachCertificateBlockUpToTheFirstWhoseNameCannotBeRead) {
    const TestPki& pki = TestPki::Get();
    const std::string ca = ReadFile(pki.caFile);
    const std::string other = ReadFile(pki.untrustedCaFile);
    const std::string damaged = DamagedPastItsName(ca);
    ASSERT_FALSE(damaged.empty());
    ASSERT_EQ(Certificate(damaged), nullptr) << "the damaged copy must not decode";
    const std::string indefinite = WithIndefiniteLength(ca);
    ASSERT_NE(Certificate(indefinite), nullptr) << "OpenSSL reads the indefinite form";
    const unsigned long caHash = SubjectHash(ca), otherHash = SubjectHash(other);
    const struct {
        const char* name;
        std::string bundle;
        std::vector<unsigned long> hashes;
    } cases[] = {
        {"two roots with comments between",
         "# first\n" + ca + "\n# second\n" + other,
         {caHash, otherHash}},
        {"a key block is passed over", ca + kKeyBlock + other, {caHash, otherHash}},
        {"a broken block ends the index", ca + kBrokenBlock + other, {caHash}},
        {"a root damaged past its name is noted", damaged + other, {caHash, otherHash}},
        {"a root of indefinite length is read whole", indefinite + other, {caHash, otherHash}},
        {"nothing but text", "not a bundle\n", {}},
    };
    const std::string file = std::filesystem::temp_directory_path() / "dyndesk-bundle-index.pem";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.bundle);
        std::vector<unsigned long> hashes;
        long previous = -1;
        for (const BundleEntry& e : IndexBundle(file)) {
            EXPECT_GT(e.offset, previous);
            previous = e.offset;
            hashes.push_back(e.hash);
        }
        EXPECT_EQ(hashes, c.hashes);
    }
    std::filesystem::remove(file);
}

// What a store that has only the bundle's lookup finds for the subject of `pem`.
X509Ptr FoundFor(const std::string& bundle, const std::string& pem) {
    X509StorePtr store(X509_STORE_new());
    if (!store || !AddBundleLookup(store.get(), bundle)) return nullptr;
    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    X509_STORE_CTX_init(ctx.get(), store.get(), nullptr, nullptr);
    const X509Ptr cert = Certificate(pem);
    X509ObjectPtr found(X509_STORE_CTX_get_obj_by_subject(ctx.get(), X509_LU_X509,
                                                          X509_get_subject_name(cert.get())));
    if (!found) return nullptr;
    X509* root = X509_OBJECT_get0_X509(found.get());
    X509_up_ref(root);
    return X509Ptr(root);
}

TEST(BundleIndex, ALookupPassesOverADamagedRootAndStillFindsTheOnesAfterIt) {
    const TestPki& pki = TestPki::Get();
    const std::string ca = ReadFile(pki.caFile);
    const std::string other = ReadFile(pki.untrustedCaFile);
    const std::string file = std::filesystem::temp_directory_path() / "dyndesk-bundle-lookup.pem";
    WriteFile(file, DamagedPastItsName(ca) + other);
    EXPECT_EQ(FoundFor(file, ca), nullptr) << "the damaged root must not be trusted";
    const X509Ptr found = FoundFor(file, other);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(X509_cmp(found.get(), Certificate(other).get()), 0);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace dyndesk::net

namespace dyndesk::net {
namespace {

// Counts what OpenSSL would ask the user while it is the default way of asking.
class CountedPrompts {
  public:
    CountedPrompts() : previous_(UI_get_default_method()), method_(UI_create_method("counted")) {
        UI_method_set_reader(method_, [](UI*, UI_STRING*) {
            ++count;
            return 0;  // no answer
        });
        UI_set_default_method(method_);
    }
    ~CountedPrompts() {
        UI_set_default_method(previous_);
        UI_destroy_method(method_);
    }
    CountedPrompts(const CountedPrompts&) = delete;
    CountedPrompts& operator=(const CountedPrompts&) = delete;
    static inline std::atomic<int> count{0};

  private:
    const UI_METHOD* previous_;
    UI_METHOD* method_;
};

TEST(BundleIndex, ABlockThatAsksForAPasswordEndsTheIndexWithoutAskingTheUser) {
    const TestPki& pki = TestPki::Get();
    std::string encrypted = ReadFile(pki.caFile);
    const std::string begin = "-----BEGIN CERTIFICATE-----\n";
    ASSERT_EQ(encrypted.rfind(begin, 0), 0U);
    encrypted.insert(begin.size(),
                     "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,"
                     "00112233445566778899AABBCCDDEEFF\n\n");
    const std::string file = std::filesystem::temp_directory_path() / "dyndesk-bundle-pass.pem";
    WriteFile(file, encrypted + ReadFile(pki.untrustedCaFile));
    CountedPrompts prompts;
    EXPECT_TRUE(IndexBundle(file).empty());
    EXPECT_EQ(FoundFor(file, ReadFile(pki.untrustedCaFile)), nullptr);
    EXPECT_EQ(CountedPrompts::count.load(), 0);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace dyndesk::net
