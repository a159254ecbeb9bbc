// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/openssl/owned.h"
#include "tests/support/temp_folder.h"

namespace dyndesk::testsupport {

namespace {

using Key = openssl::PkeyPtr;
using Cert = openssl::X509Ptr;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("TestPki: " + what);
}

Key NewKey() {
    // A new P-256 key for each certificate; a null key means generation failed.
    Key key(EVP_EC_gen("P-256"));
    if (!key) Fail("EC key generation failed");
    return key;
}

void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    // Builds the extension from its text form; ctx supplies the issuer and subject that "hash" and
    // "keyid:always" are computed from.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext) Fail(std::string("bad extension ") + value);
    // X509_add_ext adds a copy, so the local extension is freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`; self-signed when issuer is null. A CA when san is null.
Cert NewCert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuerKey,
             const char* san) {
    Cert cert(X509_new());
    if (!cert) Fail("X509_new failed");
    X509* x = cert.get();
    X509_set_version(x, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Valid from a day back to 30 days ahead, so a clock somewhat behind still finds it valid.
    X509_gmtime_adj(X509_getm_notBefore(x), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("dyndesk tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    // Without an issuer, the issuer name is the subject's own, as a self-signed certificate needs.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // For a self-signed certificate, the certificate itself is the issuer in the context.
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    // No names means a CA that may sign certificates; otherwise a leaf for server authentication
    // carrying `san`.
    if (!san) {
        AddExtension(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(x, &ctx, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(x, &ctx, NID_key_usage, "critical,digitalSignature");
        AddExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
        AddExtension(x, &ctx, NID_subject_key_identifier, "hash");
        // keyid:always takes the issuer's subject key identifier, which every CA made here carries
        // through "hash".
        AddExtension(x, &ctx, NID_authority_key_identifier, "keyid:always");
        AddExtension(x, &ctx, NID_subject_alt_name, san);
    }
    // Signed with the issuer's key, or with its own key when self-signed.
    if (X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) == 0) Fail("X509_sign failed");
    return cert;
}

void WriteCert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) Fail("cannot write " + path);
    bool ok = PEM_write_X509(f, cert) == 1;
    // Closed whether or not the write worked, before any failure is thrown.
    std::fclose(f);
    if (!ok) Fail("cannot write " + path);
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) Fail("cannot write " + path);
    bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    if (!ok) Fail("cannot write " + path);
}

constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

// The folder and its files; removed when the process exits normally.
struct Pki {
    // Members are initialized in declaration order, so the folder exists before `dir` reads its
    // path, and `dir` before `emptyDir`.
    TempFolder folder{"dyndesk-pki"};
    std::string dir = folder.path().string();
    std::string emptyDir = dir + "/empty-certs";
    TestPki files;
    Key caKey;  // kept to sign certificates made later
    Cert ca;
    // Guards byName, sameNameCa, systemBundle and systemBundleMade, which are filled in on first
    // request.
    std::mutex mutex;
    std::map<std::string, CertAndKey> byName;
    std::string systemBundle;
    std::string sameNameCa;
    bool systemBundleMade = false;

    // Serials 1 to 5 are used here, 6 for the same-name CA and 100 up for ServerCertFor, so no two
    // certificates share a serial.
    Pki() {
        std::filesystem::create_directory(emptyDir);
        caKey = NewKey();
        ca = NewCert(caKey.get(), "dyndesk test CA", 1, nullptr, nullptr, nullptr);
        Key serverKey = NewKey();
        Cert server = NewCert(serverKey.get(), "localhost", 2, ca.get(), caKey.get(), kLocalNames);
        Key wrongKey = NewKey();
        Cert wrong =
            NewCert(wrongKey.get(), "wrong.invalid", 3, ca.get(), caKey.get(), "DNS:wrong.invalid");
        Key otherCaKey = NewKey();
        Cert otherCa =
            NewCert(otherCaKey.get(), "dyndesk untrusted CA", 4, nullptr, nullptr, nullptr);
        Key untrustedKey = NewKey();
        // Names the loopback host correctly, but its issuer is not in ca.pem.
        Cert untrusted = NewCert(untrustedKey.get(), "localhost", 5, otherCa.get(),
                                 otherCaKey.get(), kLocalNames);

        files.caFile = dir + "/ca.pem";
        files.serverCert = dir + "/server.pem";
        files.serverKey = dir + "/server.key";
        files.wrongNameCert = dir + "/wrong-name.pem";
        files.wrongNameKey = dir + "/wrong-name.key";
        files.untrustedCert = dir + "/untrusted.pem";
        files.untrustedKey = dir + "/untrusted.key";
        WriteCert(files.caFile, ca.get());
        files.untrustedCaFile = dir + "/untrusted-ca.pem";
        files.emptyCertDir = emptyDir;
        WriteCert(files.untrustedCaFile, otherCa.get());
        WriteCert(files.serverCert, server.get());
        WriteKey(files.serverKey, serverKey.get());
        WriteCert(files.wrongNameCert, wrong.get());
        WriteKey(files.wrongNameKey, wrongKey.get());
        WriteCert(files.untrustedCert, untrusted.get());
        WriteKey(files.untrustedKey, untrustedKey.get());
    }
};

Pki& ThePki() {
    // Made once, on the first call from any of the functions below; C++ makes this initialization
    // thread-safe, and that first call pays for generating every key.
    static Pki pki;
    return pki;
}

}  // namespace

const TestPki& TestPki::Get() {
    return ThePki().files;
}

CertAndKey ServerCertFor(const std::string& name) {
    Pki& pki = ThePki();
    std::lock_guard<std::mutex> lock(pki.mutex);
    // A name asked for again gets the same files, with no new key.
    if (auto it = pki.byName.find(name); it != pki.byName.end()) return it->second;
    // The serial follows the count: the third distinct name gets 102 and the files name-102.pem
    // and name-102.key.
    const long serial = 100 + static_cast<long>(pki.byName.size());
    const std::string san = "DNS:" + name + ",IP:127.0.0.1,IP:::1";
    Key key = NewKey();
    Cert cert =
        NewCert(key.get(), name.c_str(), serial, pki.ca.get(), pki.caKey.get(), san.c_str());
    const std::string base = pki.dir + "/name-" + std::to_string(serial);
    CertAndKey files{base + ".pem", base + ".key"};
    WriteCert(files.cert, cert.get());
    WriteKey(files.key, key.get());
    pki.byName[name] = files;
    return files;
}

const std::string& SameNameOtherCaFile() {
    Pki& pki = ThePki();
    std::lock_guard<std::mutex> lock(pki.mutex);
    // An empty path means not made yet; the CA has the test CA's common name but a key of its own.
    if (pki.sameNameCa.empty()) {
        Key key = NewKey();
        Cert ca = NewCert(key.get(), "dyndesk test CA", 6, nullptr, nullptr, nullptr);
        pki.sameNameCa = pki.dir + "/same-name-ca.pem";
        WriteCert(pki.sameNameCa, ca.get());
    }
    return pki.sameNameCa;
}

const std::string& SystemBundleWithTestCa() {
    Pki& pki = ThePki();
    std::lock_guard<std::mutex> lock(pki.mutex);
    // The flag, not the path, marks the attempt, so a failed one is not retried and returns an
    // empty string each time.
    if (!pki.systemBundleMade) {
        pki.systemBundleMade = true;
        std::ifstream system("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
        std::ifstream testCa(pki.files.caFile, std::ios::binary);
        // If either file cannot be opened, the bundle stays an empty string.
        if (system && testCa) {
            const std::string path = pki.dir + "/system-and-test-ca.pem";
            std::ofstream out(path, std::ios::binary);
            // The newline keeps the test CA's first PEM line on a line of its own when the system
            // file does not end in one.
            out << system.rdbuf() << "\n" << testCa.rdbuf();
            // The path is published only once the write has been flushed without error.
            if (out.flush()) pki.systemBundle = path;
        }
    }
    return pki.systemBundle;
}

TrustTestCa::TrustTestCa() : TrustTestCa(ThePki().files.caFile) {}

// Saves what was set so that the destructor can put it back; SSL_CERT_DIR is pointed at an empty
// folder, so the system's certificate folder adds no trust.
TrustTestCa::TrustTestCa(const std::string& bundleFile) {
    const Pki& pki = ThePki();
    if (const char* v = std::getenv("SSL_CERT_FILE")) {
        hadFile_ = true;
        oldFile_ = v;
    }
    if (const char* v = std::getenv("SSL_CERT_DIR")) {
        hadDir_ = true;
        oldDir_ = v;
    }
    setenv("SSL_CERT_FILE", bundleFile.c_str(), 1);
    setenv("SSL_CERT_DIR", pki.emptyDir.c_str(), 1);
}

TrustTestCa::~TrustTestCa() {
    // Each variable is restored, or unset if it was not set before.
    if (hadFile_)
        setenv("SSL_CERT_FILE", oldFile_.c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");
    if (hadDir_)
        setenv("SSL_CERT_DIR", oldDir_.c_str(), 1);
    else
        unsetenv("SSL_CERT_DIR");
}

}  // namespace dyndesk::testsupport
