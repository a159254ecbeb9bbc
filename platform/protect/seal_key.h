// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The sealing key of the current user: where it lives, the rules of its folder, and its
// race-free creation.

#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/posix/write_step.h"

namespace dyndesk::platform {

// The key file of the current user: ".dyndesk/seal.key" in the home folder that the password
// database gives for this process's user (no environment variable is read). Empty when the user has
// no entry or no absolute home folder.
std::string DefaultKeyFile();

// Test seams of the key's creation. `beforeLink` is called with the temporary file's path once
// the new key is complete in it, just before it is put in place under the key file's name.
// `beforeStep` is called before each step of the folder's and the key's creation and of their
// flushes (write_step.h). Either may be empty.
struct KeyCreationHooks {
    std::function<void(const std::string& tempPath)> beforeLink;
    WriteStepHook beforeStep;
};

// A 256-bit key in memory, wiped when it goes.
struct SealKey {
    static constexpr std::size_t kSize = 32;
    std::array<unsigned char, kSize> bytes{};

    SealKey() = default;
    SealKey(const SealKey&) = delete;
    SealKey& operator=(const SealKey&) = delete;
    ~SealKey();
};

// The outcome of sealing, from the key to the sealed bytes: each step gives Ok or why it failed.
enum class SealStatus {
    Ok,
    NoKeyLocation,   // the user has no home folder, so there is no place for the key
    KeyUnavailable,  // the key file or its folder could not be read, made or closed to others
    KeyLinked,       // the key file or its folder is a symbolic link, which is never followed
    CipherFailed,    // the cipher or the random source refused (a new key's bytes included)
};

// The key at `keyFile`: kSize bytes, not all zero, of a regular file of this user, mode 0600, in
// a folder of this user, mode 0700; neither may be a symbolic link, and looser modes are
// tightened first. The folder and the key are made when missing, race-free: a key that another
// process created meanwhile is taken, never replaced. A key file of another size or of zero bytes
// only, that no living process is writing, is damaged: it is cleared away (damaged_key.h) and a
// new key made; what the old one sealed no longer unseals. The temporary files that a creation
// which died left beside the key are removed first. The key's name and its folder's name are
// flushed to disk before Ok is given, and a failed flush is a failure. Ok, or why the key could
// not be had.
SealStatus LoadOrCreateKey(const std::string& keyFile, SealKey& key, const KeyCreationHooks& hooks);

// The key at `keyFile` under the same rules; false when it is missing, unusable or damaged.
// Never makes or removes the key or its folder.
bool LoadExistingKey(const std::string& keyFile, SealKey& key);

}  // namespace dyndesk::platform
