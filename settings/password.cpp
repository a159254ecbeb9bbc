// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <cstdint>

#include "platform/protect/user_seal.h"
#include "platform/text/base64.h"
#include "platform/text/single_byte.h"
#include "settings/settings_file.h"

namespace dyndesk::settings {
namespace {

// The text of a seal that failed (any status but Ok).
std::string SealFailureMessage(dyndesk::platform::SealStatus status, const std::string& keyFile) {
    using dyndesk::platform::SealStatus;
    switch (status) {
        case SealStatus::NoKeyLocation:
            return "Impossible de protéger le mot de passe : aucun dossier personnel pour "
                   "l'utilisateur";
        case SealStatus::KeyUnavailable:
            return "Impossible de protéger le mot de passe : la clé " + keyFile +
                   " ne peut être ni lue ni créée";
        case SealStatus::KeyLinked:
            return "Impossible de protéger le mot de passe : la clé " + keyFile +
                   " ou son dossier est un lien symbolique";
        case SealStatus::Ok:  // not a failure; never asked
        case SealStatus::CipherFailed:
            break;
    }
    return "Impossible de protéger le mot de passe : le chiffrement a échoué";
}

// The associated data of a sealed password: each text of the context after its length (four
// bytes, most significant first), so that no two contexts give the same bytes.
std::string ContextBytes(const PasswordContext& context) {
    std::string out;
    for (const std::string* text : {&context.provider, &context.serverName, &context.userName}) {
        const auto size = static_cast<uint32_t>(text->size());
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((size >> shift) & 0xFF));
        }
        out.append(*text);
    }
    return out;
}

}  // namespace

std::string EncodePassword(const std::string& keyFile, const std::string& password,
                           const PasswordContext& context,
                           const dyndesk::platform::KeyCreationHooks& hooks) {
    if (password.empty()) return "";
    const std::string bytes = dyndesk::text::Utf8ToCp1252(password);
    const dyndesk::platform::SealResult result =
        dyndesk::platform::SealForUser(keyFile, bytes, ContextBytes(context), hooks);
    if (result.status != dyndesk::platform::SealStatus::Ok) {
        throw SettingsWriteError(SealFailureMessage(result.status, keyFile));
    }
    return dyndesk::text::Base64Encode(*result.sealed);
}

std::string DecodePassword(const std::string& keyFile, const std::string& stored,
                           const PasswordContext& context) {
    if (stored.empty()) return "";
    std::string bytes = dyndesk::text::Base64DecodeLenient(stored);
    if (std::optional<std::string> unsealed =
            dyndesk::platform::UnsealForUser(keyFile, bytes, ContextBytes(context))) {
        bytes = std::move(*unsealed);
    }
    return dyndesk::text::Cp1252ToUtf8(bytes);
}

}  // namespace dyndesk::settings
