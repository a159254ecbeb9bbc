#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dyndesk::platform {

// Sealing bytes for the current user account. The bytes are encrypted and authenticated with
// AES-256-GCM under a random 256-bit key kept in a key file that only this user can read (mode
// 0600, in a folder of mode 0700; looser modes of the user's own key and folder are tightened
// before the key is used, and neither may be a symbolic link). Sealed bytes: a version byte (1), a
// fresh random 96-bit nonce, the ciphertext, the 128-bit tag. Nothing ever prompts the user.

// Why sealing failed.
enum class SealFailure {
    NoKeyLocation,   // the user has no home folder, so there is no place for the key
    KeyUnavailable,  // the key file could not be read or created
    KeyLinked,       // the key file or its folder is a symbolic link, which is never followed
    CipherFailed,    // the cipher or the random source refused
};

struct SealResult {
    std::optional<std::string> sealed;  // set on success
    SealFailure failure = SealFailure::CipherFailed;
};

// The key file of the current user: ".dyndesk/seal.key" in the home folder that the password
// database gives for this process's user (no environment variable is read). Empty when the user has
// no entry or no absolute home folder.
std::string DefaultKeyFile();

// Test seam of the key's creation: called with the temporary file's path once the new key is
// complete in it, just before it is linked to the key file's name.
struct KeyCreationHooks {
    std::function<void(const std::string& tempPath)> beforeLink;
};

// Seals `plain` under the key at `keyFile`. On the first seal the key, and its folder when
// missing, are created race-free: a key that another process created meanwhile is taken, never
// replaced. Every seal first removes the temporary files that a creation which died left beside
// the key.
SealResult SealForUser(const std::string& keyFile, std::string_view plain,
                       const KeyCreationHooks& hooks = {});

// The bytes that `sealed` holds when this key sealed them; nothing for anything else (another
// key, plain bytes, a cut or damaged value, a missing key). Never creates the key or its folder.
std::optional<std::string> UnsealForUser(const std::string& keyFile, std::string_view sealed);

}  // namespace dyndesk::platform
