// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// Files read and written whole, as bytes.

#include <string>
#include <string_view>

namespace dyndesk::testsupport {

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Makes the file at `path` hold exactly `bytes`.
void WriteFile(const std::string& path, std::string_view bytes);

}  // namespace dyndesk::testsupport
