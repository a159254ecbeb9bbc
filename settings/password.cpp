#include "platform/codepage/cp1252.h"
#include "platform/protect/user_seal.h"
#include "settings/base64.h"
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
    const std::string bytes = dyndesk::platform::Utf8ToCp1252(password);
    const dyndesk::platform::SealResult result = dyndesk::platform::SealForUser(keyFile, bytes);
    if (!result.sealed) throw SettingsWriteError(SealFailureMessage(result.failure, keyFile));
    return Base64Encode(*result.sealed);
}

std::string DecodePassword(const std::string& keyFile, const std::string& stored) {
    if (stored.empty()) return "";
    std::string bytes = Base64Decode(stored);
    if (std::optional<std::string> unsealed = dyndesk::platform::UnsealForUser(keyFile, bytes)) {
        bytes = std::move(*unsealed);
    }
    return dyndesk::platform::Cp1252ToUtf8(bytes);
}

}  // namespace dyndesk::settings
