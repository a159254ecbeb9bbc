// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "service/service_preparation.h"

#include <malloc.h>

#include "platform/net/tls_context.h"

namespace dyndesk::service {

const confine::Prepared& ServicePreparation::For(const ServiceRequest& request) {
    request.trust.ExportAlone();
    const net::TlsContext warmed;  // the context stays made for the process's next clients
    std::vector<net::TrustStore::Stamp> stamps = net::TrustStore::StampsOfDefaultPaths();
    if (!prepared_ || trust_ != request.trust || stamps_ != stamps ||
        !prepared_->For(request.landlockAbiCeiling, request.seccompKillUnlisted) ||
        !prepared_->StillCurrent()) {
        prepared_.reset();  // its ruleset closed before the next one is made
        prepared_ =
            confine::Prepared::Make(request.landlockAbiCeiling, request.seccompKillUnlisted);
        trust_ = request.trust;
        stamps_ = std::move(stamps);
        // Making them leaves libseccomp's work and the paths' list freed in the heap: give the
        // pages back, so that the spawner holds what it made alone.
        ::malloc_trim(0);
    }
    return *prepared_;
}

}  // namespace dyndesk::service
