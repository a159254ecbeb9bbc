// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/protect/user_seal.h"
#include "platform/text/base64.h"
#include "platform/text/single_byte.h"
#include "settings/settings_file.h"

namespace dyndesk::settings {
namespace {

std::string SealFailureMessage(dyndesk::platform::SealFailure failure, const std::string& keyFile) {
    using dyndesk::platform::SealFailure;
    switch (failure) {
        case SealFailure::NoKeyLocation:
            return "Impossible de protéger le mot de passe : aucun dossier personnel pour "
                   "l'utilisateur";
        case SealFailure::KeyUnavailable:
            return "Impossible de protéger le mot de passe : la clé " + keyFile +
                   " ne peut être ni lue ni créée";
        case SealFailure::KeyLinked:
            return "Impossible de protéger le mot de passe : la clé " + keyFile +
                   " ou son dossier est un lien symbolique";
        case SealFailure::CipherFailed:
            break;
    }
    return "Impossible de protéger le mot de passe : le chiffrement a échoué";
}

}  // namespace

std::string EncodePassword(const std::string& keyFile, const std::string& password) {
    if (password.empty()) return "";
    const std::string bytes = dyndesk::text::Utf8ToCp1252(password);
    const dyndesk::platform::SealResult result = dyndesk::platform::SealForUser(keyFile, bytes);
    if (!result.sealed) throw SettingsWriteError(SealFailureMessage(result.failure, keyFile));
    return dyndesk::text::Base64Encode(*result.sealed);
}

std::string DecodePassword(const std::string& keyFile, const std::string& stored) {
    if (stored.empty()) return "";
    std::string bytes = dyndesk::text::Base64DecodeLenient(stored);
    if (std::optional<std::string> unsealed = dyndesk::platform::UnsealForUser(keyFile, bytes)) {
        bytes = std::move(*unsealed);
    }
    return dyndesk::text::Cp1252ToUtf8(bytes);
}

}  // namespace dyndesk::settings
