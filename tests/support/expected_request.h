// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>

namespace dyndesk::testsupport {

// The bytes of a GET as the client writes it: the request line, "Host", the default "Accept",
// "Accept-Encoding" and "User-Agent", then "Authorization" and "Cookie" when given, and the
// empty line. `authorization` and `cookie` are header values ("Basic ...", "a=1; b=2").
std::string ExpectedGet(const std::string& target, const std::string& host,
                        const std::string& authorization = "", const std::string& cookie = "");

}  // namespace dyndesk::testsupport
