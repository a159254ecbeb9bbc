// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/profile/private_profile.h"
#include "settings/provider_settings.h"

namespace dyndesk::settings {

// Where the settings live: the INI file and the key that seals the password for this user.
// The program uses DefaultLocation(); tests stand in their own files.
struct SettingsLocation {
    std::string confFile;
    std::string keyFile;
};

// The settings file beside the executable and this user's sealing key; computed anew on every
// call, nothing is cached.
SettingsLocation DefaultLocation();

// The settings file's path for an executable's path: its extension replaced by ".ini".
std::string ConfFileNameFor(std::string_view exePath);

// The settings file's full path for the running executable.
std::string GetConfFileName();

// True when the path names an existing file that is not a directory.
bool ConfFileExists(const std::string& confFile);

// A refused write of the settings file, or a password that could not be sealed. what() is the
// message for the user, e.g. "Impossible d'écrire dans /opt/dyndesk/dyndesk.ini".
class SettingsWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Replaces the seven texts with the provider's section; changes nothing when there is no file.
void ReadServerConf(const SettingsLocation& where, const std::string& provider,
                    ProviderSettings& settings);

// Writes the seven keys in order, the password sealed, in one replacement of the file: after a
// crash the section holds either all the old values or all the new ones. Throws
// SettingsWriteError, before anything is written. `hooks` is a test seam of the replacement.
void WriteServerConf(const SettingsLocation& where, const std::string& provider,
                     const ProviderSettings& settings,
                     const dyndesk::platform::ProfileReplaceHooks& hooks = {});

// Writes both providers' sections with seven empty keys each. Throws SettingsWriteError.
void CreateDefaultConf(const SettingsLocation& where);

// The stored form of a password: empty, or base64 of its sealed bytes. Throws SettingsWriteError
// when it cannot be sealed.
std::string EncodePassword(const std::string& keyFile, const std::string& password);

// The password of a stored value, sealed or plain base64.
std::string DecodePassword(const std::string& keyFile, const std::string& stored);

}  // namespace dyndesk::settings
