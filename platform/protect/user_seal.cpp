// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/protect/user_seal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include "platform/openssl/owned.h"

namespace dyndesk::platform {
namespace {

constexpr unsigned char kVersion = 2;           // what is sealed today: the context bound
constexpr unsigned char kVersionNoContext = 1;  // sealed before: the version byte bound alone
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

SealResult Failed(SealStatus status) {
    SealResult result;
    result.status = status;
    return result;
}

// The associated data of a value of `version`: the version byte, then the context when bound.
std::string AssociatedData(unsigned char version, std::string_view context) {
    std::string data(1, static_cast<char>(version));
    if (version != kVersionNoContext) data.append(context);
    return data;
}

// The sealed form of `plain` under `key` and `context`: version, fresh nonce, ciphertext, tag.
// Nothing when the cipher or the random source refuses.
std::optional<std::string> Encrypt(const SealKey& key, std::string_view plain,
                                   std::string_view context) {
    // The associated data is this context plus the version byte, and its size goes to OpenSSL as
    // an int, so the context must leave room for that one byte below INT_MAX.
    if (context.size() > static_cast<size_t>(INT_MAX) - 1) return std::nullopt;
    const std::string associated = AssociatedData(kVersion, context);
    const auto* associatedBytes = reinterpret_cast<const unsigned char*>(associated.data());
    // The whole sealed value is sized up front: 1 version byte, 12 nonce bytes, the ciphertext (as
    // long as the plain bytes) and 16 tag bytes, so an empty `plain` seals to 29 bytes.
    std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    bytes[0] = kVersion;
    unsigned char* nonce = bytes + 1;
    unsigned char* cipherText = nonce + kNonceSize;
    unsigned char* tag = cipherText + plain.size();
    // Each seal draws a fresh nonce, since GCM must never reuse a nonce under one key.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return std::nullopt;

    openssl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The cipher is chosen before the key so that the nonce length can be set first. The
    // associated data goes in with a null output before the plain bytes. The tag exists only after
    // the final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                            nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, associatedBytes,
                          static_cast<int>(associated.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipherText, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) !=
            1) {
        // Any refusing step gives nothing, and the partly filled `out` is dropped.
        return std::nullopt;
    }
    return out;
}

}  // namespace

SealResult SealForUser(const std::string& keyFile, std::string_view plain, std::string_view context,
                       const KeyCreationHooks& hooks) {
    if (keyFile.empty()) return Failed(SealStatus::NoKeyLocation);
    // Sizes reach OpenSSL as int, so plain bytes too large to fit with the header and tag are
    // refused before the key is loaded or created.
    if (plain.size() > static_cast<size_t>(INT_MAX) - 64) return Failed(SealStatus::CipherFailed);
    SealKey key;
    // This may create the key file, and a failure status passes through unchanged.
    if (const SealStatus status = LoadOrCreateKey(keyFile, key, hooks); status != SealStatus::Ok) {
        return Failed(status);
    }
    SealResult result;
    result.sealed = Encrypt(key, plain, context);
    result.status = result.sealed ? SealStatus::Ok : SealStatus::CipherFailed;
    return result;
}

std::optional<std::string> UnsealForUser(const std::string& keyFile, std::string_view sealed,
                                         std::string_view context) {
    // 29 bytes is the shortest sealed value: version, nonce and tag with an empty ciphertext.
    if (keyFile.empty() || sealed.size() < 1 + kNonceSize + kTagSize ||
        sealed.size() > static_cast<size_t>(INT_MAX) ||
        context.size() > static_cast<size_t>(INT_MAX) - 1) {
        return std::nullopt;
    }
    const auto version = static_cast<unsigned char>(sealed[0]);
    // An unknown version is refused before the key file is read.
    if (version != kVersion && version != kVersionNoContext) return std::nullopt;
    const std::string associated = AssociatedData(version, context);
    SealKey key;
    // Unsealing only reads the key; a missing key means nothing can unseal.
    if (!LoadExistingKey(keyFile, key)) return std::nullopt;

    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = bytes + 1;
    const unsigned char* cipherText = nonce + kNonceSize;
    // For example, 40 sealed bytes leave 40 - 1 - 12 - 16 = 11 bytes of ciphertext.
    const size_t cipherSize = sealed.size() - 1 - kNonceSize - kTagSize;
    std::array<unsigned char, kTagSize> tag{};
    // The tag is copied out because GCM_SET_TAG takes a writable pointer while `sealed` is
    // read-only.
    std::copy(cipherText + cipherSize, cipherText + cipherSize + kTagSize, tag.begin());

    std::string plain(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    openssl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The tag must be set before DecryptFinal_ex, which is where it is checked; until that
    // succeeds, `plain` holds unauthenticated bytes.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                            nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(associated.data()),
                          static_cast<int>(associated.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &length, cipherText, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + length, &length) != 1) {
        // The bytes decrypted from a value that failed its check are wiped before it is dropped.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace dyndesk::platform
