// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/trust_paths.h"

#include <cstdlib>

namespace dyndesk::service {
namespace {

constexpr const char* kFileVariable = "SSL_CERT_FILE";
constexpr const char* kDirVariable = "SSL_CERT_DIR";

std::optional<std::string> Read(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): see Export
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void Write(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

TrustPaths TrustPaths::FromEnvironment() {
    return {Read(kFileVariable), Read(kDirVariable)};
}

// Called only in the spawner and in a new service, while each is single-threaded.
void TrustPaths::Export() const {
    Write(kFileVariable, certFile);
    Write(kDirVariable, certDir);
}

void TrustPaths::ExportAlone() const {
    ::clearenv();  // NOLINT(concurrency-mt-unsafe): see Export
    Export();
}

}  // namespace dyndesk::service
