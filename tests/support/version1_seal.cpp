// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/version1_seal.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/openssl/owned.h"
#include "tests/support/file_bytes.h"

namespace dyndesk::testsupport {

std::string SealAsVersion1(const std::string& keyFile, std::string_view plain) {
    const std::string key = ReadFile(keyFile);
    // The key file must hold exactly 32 bytes, the AES-256 key size; a missing, empty or
    // other-sized file gives the empty result.
    if (key.size() != 32) return "";
    // The output holds 1 version byte, a 12-byte nonce, ciphertext as long as `plain`, and a
    // 16-byte tag; a 5-byte `plain` gives 34 bytes.
    std::string out(1 + 12 + plain.size() + 16, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    bytes[0] = 1;
    // The nonce is fixed, bytes 0x40 through 0x4B, so one key and one text always seal to the same
    // bytes.
    for (size_t i = 0; i < 12; ++i) bytes[1 + i] = static_cast<unsigned char>(0x40 + i);
    unsigned char* cipherText = bytes + 13;
    const dyndesk::openssl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    // The first update, with no output buffer, feeds the version byte alone as associated data.
    // GCM adds no padding, so the ciphertext is as long as `plain` and the tag is written right
    // after it.
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, keyBytes, bytes + 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes, 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipherText, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, cipherText + plain.size()) != 1) {
        // A failure at any OpenSSL step gives the same empty result as an unreadable key.
        return "";
    }
    return out;
}

}  // namespace dyndesk::testsupport
