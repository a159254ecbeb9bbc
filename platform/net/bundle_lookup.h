// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The roots of a bundle file, loaded one by one as certificate checks ask for them.

#include <string>
#include <vector>

struct x509_store_st;
using X509_STORE = x509_store_st;  // as OpenSSL declares it

namespace dyndesk::net {

// Adds to `store` a way to find certificates in the PEM bundle `file` by subject name, as
// OpenSSL's hashed-folder lookup does in a folder: the file is read once to note where each
// certificate starts and its subject name's hash; a check that needs an issuer then reads only
// the certificates of that name, which the store keeps from then on. So the store holds the
// roots that chains have needed, not the whole bundle. False when the store could not take the
// lookup; a missing or unreadable file is no error (it adds no root).
bool AddBundleLookup(X509_STORE* store, const std::string& file);

// Where one certificate of a bundle starts, and its subject name's hash.
struct BundleEntry {
    unsigned long hash;
    long offset;
};

// The index that the lookup keeps: the bundle's plain and "TRUSTED" certificate blocks in their
// order, up to the first whose subject name cannot be read; blocks of other kinds are passed
// over. Only the names are read, so a certificate damaged past its name is noted too: the lookup
// passes over it, and the roots after it are still found. Empty for a missing or unreadable file.
std::vector<BundleEntry> IndexBundle(const std::string& file);

}  // namespace dyndesk::net
