// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// What a confined process may still read: what TLS and name lookup need, and no more.

#include <string>
#include <vector>

namespace dyndesk::confine {

// The files and folders that TLS and name lookup read, each as its canonical path (symbolic
// links resolved), sorted, without duplicates; a path that does not exist is left out:
// - the trust store as OpenSSL finds it: SSL_CERT_FILE and each folder of SSL_CERT_DIR (else
//   OpenSSL's default file and folder), and the files that a certificate folder's entries
//   link to, each file alone (a hashed folder made by c_rehash holds links);
// - OpenSSL's configuration file (OPENSSL_CONF, else OpenSSL's default);
// - the resolver's files under /etc, and /dev/urandom;
// - the system's library folders, from which NSS and gconv modules are loaded;
// and never the user's home folder or a folder above it, whatever a variable or a link names.
std::vector<std::string> ReadablePaths();

// The same, kept out of `homeFolder` (its links resolved) and the folders above it.
std::vector<std::string> ReadablePathsOutside(const std::string& homeFolder);

// The user's home folder as the password database names it; empty when none.
std::string HomeFolder();

}  // namespace dyndesk::confine
