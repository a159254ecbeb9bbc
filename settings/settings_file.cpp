// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "settings/settings_file.h"

#include <sys/stat.h>

#include <array>

#include "platform/posix/executable_path.h"
#include "platform/profile/private_profile.h"
#include "platform/protect/user_seal.h"
#include "platform/text/single_byte.h"
#include "settings/providers.h"

namespace dyndesk::settings {
namespace {

using dyndesk::platform::ProfileFile;
using dyndesk::text::Cp1252ToUtf8;
using dyndesk::text::Utf8ToCp1252;

// The keys of a provider's section, in the order in which they are read and written.
struct KeyField {
    const char* key;
    std::string ProviderSettings::*field;
};
constexpr std::array<KeyField, 7> kKeys = {{
    {"ServerName", &ProviderSettings::ServerName},
    {"UserName", &ProviderSettings::UserName},
    {"Password", &ProviderSettings::Password},
    {"Domain1", &ProviderSettings::Domain1},
    {"Domain2", &ProviderSettings::Domain2},
    {"Domain3", &ProviderSettings::Domain3},
    {"Domain4", &ProviderSettings::Domain4},
}};

[[noreturn]] void ThrowRefused(const std::string& confFile) {
    throw SettingsWriteError("Impossible d'écrire dans " + confFile);
}

}  // namespace

SettingsLocation DefaultLocation() {
    return SettingsLocation{GetConfFileName(), dyndesk::platform::DefaultKeyFile()};
}

std::string ConfFileNameFor(std::string_view exePath) {
    const size_t last = exePath.find_last_of("./");
    if (last != std::string_view::npos && exePath[last] == '.') exePath = exePath.substr(0, last);
    return std::string(exePath) + ".ini";
}

std::string GetConfFileName() {
    return ConfFileNameFor(dyndesk::platform::ExecutablePath());
}

bool ConfFileExists(const std::string& confFile) {
    struct stat st {};
    return !confFile.empty() && ::stat(confFile.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void ReadServerConf(const SettingsLocation& where, const std::string& provider,
                    ProviderSettings& settings) {
    const ProfileFile file(where.confFile);
    if (!ConfFileExists(where.confFile)) return;
    const std::string section = Utf8ToCp1252(provider);
    for (const KeyField& k : kKeys) {
        std::string value = Cp1252ToUtf8(file.ReadString(section, k.key, ""));
        if (k.field == &ProviderSettings::Password) value = DecodePassword(where.keyFile, value);
        settings.*k.field = std::move(value);
    }
}

void WriteServerConf(const SettingsLocation& where, const std::string& provider,
                     const ProviderSettings& settings,
                     const dyndesk::platform::ProfileReplaceHooks& hooks) {
    const ProfileFile file(where.confFile);
    const std::string storedPassword = EncodePassword(where.keyFile, settings.Password);
    const std::string section = Utf8ToCp1252(provider);
    std::array<std::string, kKeys.size()> values;
    std::array<dyndesk::platform::ProfileEntry, kKeys.size()> entries;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        const bool isPassword = kKeys[i].field == &ProviderSettings::Password;
        values[i] = Utf8ToCp1252(isPassword ? storedPassword : settings.*kKeys[i].field);
        entries[i] = {kKeys[i].key, values[i]};
    }
    if (!file.WriteStrings(section, entries, hooks)) ThrowRefused(file.Path());
}

void CreateDefaultConf(const SettingsLocation& where) {
    const ProfileFile file(where.confFile);
    std::array<dyndesk::platform::ProfileEntry, kKeys.size()> emptyKeys;
    for (size_t i = 0; i < kKeys.size(); ++i) emptyKeys[i] = {kKeys[i].key, ""};
    // One replacement of the file per section, the same bytes as one write per key.
    for (int index = 0; index < kProviderCount; ++index) {
        if (!file.WriteStrings(GetProviderName(index), emptyKeys)) ThrowRefused(file.Path());
    }
}

}  // namespace dyndesk::settings
