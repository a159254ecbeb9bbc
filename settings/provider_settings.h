// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>

namespace dyndesk::settings {

// The seven settings of one provider, UTF-8, the password in the clear.
struct ProviderSettings {
    std::string ServerName;  // host of the update server, optionally ":" and a port
    std::string UserName;
    std::string Password;
    std::string Domain1;  // host names to update; an empty one is skipped
    std::string Domain2;
    std::string Domain3;
    std::string Domain4;

    bool operator==(const ProviderSettings&) const = default;
};

}  // namespace dyndesk::settings
