// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>
#include <string_view>

namespace dyndesk::testsupport {

// `plain` sealed as the program sealed it before a context was bound: version byte 1, nonce,
// AES-256-GCM ciphertext and tag, with the version byte alone as associated data, under the
// 32-byte key in `keyFile` (which must exist). Empty when the key cannot be read.
std::string SealAsVersion1(const std::string& keyFile, std::string_view plain);

}  // namespace dyndesk::testsupport
