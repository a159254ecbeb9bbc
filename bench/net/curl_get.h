// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>

namespace dyndesk::bench {

// One HTTPS GET by libcurl with a fresh easy handle (so a fresh connection and TLS handshake),
// trusting only `caFile`. Returns the body, or "curl: " + the error.
std::string CurlGet(const std::string& url, const std::string& caFile, const std::string& caDir);

}  // namespace dyndesk::bench
