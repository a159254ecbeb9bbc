// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "settings/settings_file.h"

#include <array>
#include <string_view>
#include <vector>

#include "platform/posix/executable_path.h"
#include "platform/profile/private_profile.h"
#include "platform/profile/trusted_file.h"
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
    // The key's name as it appears in the INI section, as read and as written.
    const char* key;
    // A pointer to the member that holds this key's text, so one loop can read or write all seven
    // fields in turn.
    std::string ProviderSettings::*field;
};
// The order matters. ReadServerConf unseals the password with the ServerName and UserName already
// assigned earlier in the same loop, so Password must stay after both. If it moved before them, it
// would be unsealed against the names left over from before the read.
constexpr std::array<KeyField, 7> kKeys = {{
    {"ServerName", &ProviderSettings::ServerName},
    {"UserName", &ProviderSettings::UserName},
    {"Password", &ProviderSettings::Password},
    {"Domain1", &ProviderSettings::Domain1},
    {"Domain2", &ProviderSettings::Domain2},
    {"Domain3", &ProviderSettings::Domain3},
    {"Domain4", &ProviderSettings::Domain4},
}};

// The message names the settings file's path and is shown to the user as it stands.
[[noreturn]] void ThrowRefused(const std::string& confFile) {
    throw SettingsWriteError("Impossible d'écrire dans " + confFile);
}

}  // namespace

// Both paths are computed on each call from the executable's location and the platform's default
// key file.
SettingsLocation DefaultLocation() {
    return SettingsLocation{GetConfFileName(), dyndesk::platform::DefaultKeyFile()};
}

// The extension is cut only when the last '.' comes after the last '/'. For example,
// "/opt/bin/dyndesk.exe" gives "/opt/bin/dyndesk.ini", while "/a.b/c/dyndesk_loopback" ends on a
// '/' match and becomes "/a.b/c/dyndesk_loopback.ini".
std::string ConfFileNameFor(std::string_view exePath) {
    const size_t last = exePath.find_last_of("./");
    if (last != std::string_view::npos && exePath[last] == '.') exePath = exePath.substr(0, last);
    return std::string(exePath) + ".ini";
}

std::string GetConfFileName() {
    return ConfFileNameFor(dyndesk::platform::ExecutablePath());
}

// Any check result other than Usable, including a refused file, counts as no file.
bool ConfFileExists(const std::string& confFile) {
    return dyndesk::platform::CheckTrustedFile(confFile) == dyndesk::platform::FileCheck::Usable;
}

void ReadServerConf(const SettingsLocation& where, const std::string& provider,
                    ProviderSettings& settings) {
    const ProfileFile file(where.confFile);
    // An absent or refused file returns here, before any key is read, so every field of `settings`
    // keeps its old text.
    if (!ConfFileExists(where.confFile)) return;
    // The file holds single-byte CP1252 text, so the section name is converted on the way in and
    // each value is converted back to UTF-8 below.
    const std::string section = Utf8ToCp1252(provider);
    std::array<std::string_view, kKeys.size()> names;
    for (size_t i = 0; i < kKeys.size(); ++i) names[i] = kKeys[i].key;
    // Missing keys read as the empty text. The loop below indexes `values` by key position, so it
    // relies on one value per name, in the order of `names`.
    const std::vector<std::string> values = file.ReadStrings(section, names, "");
    for (size_t i = 0; i < kKeys.size(); ++i) {
        std::string value = Cp1252ToUtf8(values[i]);
        // The password entry is picked by comparing member pointers, not key names.
        if (kKeys[i].field == &ProviderSettings::Password) {
            // ServerName and UserName come first, so they are already the ones read.
            value = DecodePassword(where.keyFile, value,
                                   {provider, settings.ServerName, settings.UserName});
        }
        settings.*kKeys[i].field = std::move(value);
    }
}

void WriteServerConf(const SettingsLocation& where, const std::string& provider,
                     const ProviderSettings& settings,
                     const dyndesk::platform::ProfileReplaceHooks& hooks) {
    const ProfileFile file(where.confFile);
    // The password is sealed for the server and user name as a later read gives them back.
    const auto readBack = [](const std::string& text) {
        return Cp1252ToUtf8(dyndesk::platform::ProfileValueReadBack(Utf8ToCp1252(text)));
    };
    // Sealing happens before anything is written, so a sealing failure throws with the file
    // untouched. Only `beforeStep` is passed on to the key's creation; `beforeLink` stays empty.
    const std::string storedPassword =
        EncodePassword(where.keyFile, settings.Password,
                       {provider, readBack(settings.ServerName), readBack(settings.UserName)},
                       {.beforeLink = {}, .beforeStep = hooks.beforeStep});
    const std::string section = Utf8ToCp1252(provider);
    // The converted texts are kept in their own array, which lives until WriteStrings returns,
    // next to the entries built from them.
    std::array<std::string, kKeys.size()> values;
    std::array<dyndesk::platform::ProfileEntry, kKeys.size()> entries;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        const bool isPassword = kKeys[i].field == &ProviderSettings::Password;
        values[i] = Utf8ToCp1252(isPassword ? storedPassword : settings.*kKeys[i].field);
        entries[i] = {kKeys[i].key, values[i]};
    }
    // A false result from the replacement becomes a SettingsWriteError that names the file's path.
    if (!file.WriteStrings(section, entries, hooks)) ThrowRefused(file.Path());
}

void CreateDefaultConf(const SettingsLocation& where,
                       const dyndesk::platform::ProfileReplaceHooks& hooks) {
    const ProfileFile file(where.confFile);
    // One set of seven empty entries is shared by both sections.
    std::array<dyndesk::platform::ProfileEntry, kKeys.size()> emptyKeys;
    for (size_t i = 0; i < kKeys.size(); ++i) emptyKeys[i] = {kKeys[i].key, ""};
    // Both sections in one replacement, so that a crash never leaves a file with one of them:
    // the same bytes as one write per key.
    std::array<std::string, kProviderCount> names;
    std::array<dyndesk::platform::ProfileSectionEntries, kProviderCount> sections;
    // Index 0 ("OVH") comes before index 1 ("EURODNS"), so the sections are written in that order.
    // The names are kept in `names`, which outlives the loop.
    for (int index = 0; index < kProviderCount; ++index) {
        names[index] = GetProviderName(index);
        sections[index] = {names[index], emptyKeys};
    }
    // Neither section is written unless the single replacement succeeds; on failure this throws.
    if (!file.WriteSections(sections, hooks)) ThrowRefused(file.Path());
}

}  // namespace dyndesk::settings
