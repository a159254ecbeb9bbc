// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/protect/seal_key.h"

namespace dyndesk::platform {

// Sealing bytes for the current user account. The bytes are encrypted and authenticated with
// AES-256-GCM under the user's random 256-bit key (seal_key.h: a key file that only this user can
// read). Sealed bytes: a version byte (2), a fresh random 96-bit nonce, the ciphertext, the
// 128-bit tag. The version byte and a context that the caller gives (what the sealed bytes are
// for) are the associated data: the bytes unseal only with the same context. Values of version 1
// bound the version byte alone; they still unseal, whatever the context. Nothing ever prompts the
// user.

// The sealed bytes, set when the status is Ok (seal_key.h: SealStatus).
struct SealResult {
    std::optional<std::string> sealed;
    SealStatus status = SealStatus::CipherFailed;
};

// Seals `plain` under the key at `keyFile`. On the first seal the key, and its folder when
// missing, are created race-free: a key that another process created meanwhile is taken, never
// replaced. Every seal first removes the temporary files that a creation which died left beside
// the key.
SealResult SealForUser(const std::string& keyFile, std::string_view plain, std::string_view context,
                       const KeyCreationHooks& hooks = {});

// The bytes that `sealed` holds when this key sealed them with this `context` (or as version 1);
// nothing for anything else (another key, another context, plain bytes, a cut or damaged value, a
// missing key). Never creates the key or its folder.
std::optional<std::string> UnsealForUser(const std::string& keyFile, std::string_view sealed,
                                         std::string_view context);

}  // namespace dyndesk::platform
