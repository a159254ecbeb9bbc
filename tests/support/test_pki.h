// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The test PKI: certificates and keys made at test time, and the trust of the test CA.

#include <string>

namespace dyndesk::testsupport {

// Certificates made once per test process, in a temporary folder removed at exit.
struct TestPki {
    std::string caFile;      // the test CA: trust it through SSL_CERT_FILE
    std::string serverCert;  // "localhost", 127.0.0.1 and ::1, signed by the test CA
    std::string serverKey;
    std::string wrongNameCert;  // "wrong.invalid" only, signed by the test CA
    std::string wrongNameKey;
    std::string untrustedCert;  // "localhost", 127.0.0.1 and ::1, signed by a CA nobody trusts
    std::string untrustedKey;
    std::string untrustedCaFile;  // the CA that signed untrustedCert
    std::string emptyCertDir;     // an empty folder: what TrustTestCa puts in SSL_CERT_DIR

    static const TestPki& Get();
};

// A certificate for the DNS name `name` (and 127.0.0.1, ::1), signed by the test CA, with its
// key; made on the first call for that name, in the test PKI's folder.
struct CertAndKey {
    std::string cert;
    std::string key;
};
CertAndKey ServerCertFor(const std::string& name);

// A self-signed CA with the test CA's very name but a key of its own (so it signed nothing that
// the test PKI made), made once in the test PKI's folder.
const std::string& SameNameOtherCaFile();

// The system's trust store as one bundle: /etc/ssl/certs/ca-certificates.crt followed by the
// test CA, made once in the test PKI's folder. Empty when the system has no such bundle.
const std::string& SystemBundleWithTestCa();

// Makes OpenSSL's default verify paths trust only the test CA while it lives (SSL_CERT_FILE
// and SSL_CERT_DIR), restoring the previous values afterwards. Given a bundle file, trusts the
// roots of that file instead (with the same empty folder).
class TrustTestCa {
  public:
    TrustTestCa();
    explicit TrustTestCa(const std::string& bundleFile);
    ~TrustTestCa();
    TrustTestCa(const TrustTestCa&) = delete;
    TrustTestCa& operator=(const TrustTestCa&) = delete;

  private:
    std::string oldFile_, oldDir_;
    bool hadFile_ = false, hadDir_ = false;
};

}  // namespace dyndesk::testsupport
