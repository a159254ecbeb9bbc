// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// OpenSSL's two standard variables that name the trusted roots, carried from the window to each
// new network service, which reads its roots (and confines its reads) by them.

#include <optional>
#include <string>

namespace dyndesk::service {

struct TrustPaths {
    std::optional<std::string> certFile;  // SSL_CERT_FILE, when set
    std::optional<std::string> certDir;   // SSL_CERT_DIR, when set

    // The values in this process's environment now.
    static TrustPaths FromEnvironment();
    // Sets or clears the two variables in this process's environment.
    void Export() const;
    // Makes them the whole environment of this process: every other variable is removed.
    void ExportAlone() const;

    bool operator==(const TrustPaths&) const = default;
};

}  // namespace dyndesk::service
