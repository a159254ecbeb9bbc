// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/profile/private_profile.h"
#include "platform/protect/seal_key.h"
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

// True when the path names a settings file that may be used: a regular file of this account,
// not a symbolic link, in a folder that no other account can write (or a sticky one); see
// platform/profile/trusted_file.h. A refused file counts as none: reads change nothing, and the
// write that follows reports it as a file that cannot be written.
bool ConfFileExists(const std::string& confFile);

// A refused write of the settings file, or a password that could not be sealed. what() is the
// message for the user, e.g. "Impossible d'écrire dans /opt/dyndesk/dyndesk.ini".
class SettingsWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Replaces the seven texts with the provider's section, from one read of the file; changes
// nothing when there is no file or the file is refused (see ConfFileExists).
void ReadServerConf(const SettingsLocation& where, const std::string& provider,
                    ProviderSettings& settings);

// Writes the seven keys in order, the password sealed for its context, in one replacement of the
// file (created 0600): after a crash the section holds either all the old values or all the new
// ones. Throws SettingsWriteError, before anything is written when the password cannot be
// sealed. `hooks` is a test seam of the replacement; its `beforeStep` sees the steps of the key's
// creation too, which come first.
void WriteServerConf(const SettingsLocation& where, const std::string& provider,
                     const ProviderSettings& settings,
                     const dyndesk::platform::ProfileReplaceHooks& hooks = {});

// Writes both providers' sections with seven empty keys each, in one replacement of the file.
// Throws SettingsWriteError. `hooks` is a test seam of the replacement.
void CreateDefaultConf(const SettingsLocation& where,
                       const dyndesk::platform::ProfileReplaceHooks& hooks = {});

// What a stored password is sealed for: the provider's section, and the server and user name it
// goes with as they read back from the file. A sealed value moved to another section, or whose
// server or user name was edited by hand, does not unseal, so that the password is never sent to
// a server that it was not saved for.
struct PasswordContext {
    std::string provider;
    std::string serverName;
    std::string userName;
};

// The stored form of a password: empty, or base64 of its bytes sealed for `context`. Throws
// SettingsWriteError when it cannot be sealed. `hooks` is a test seam of the key's creation.
std::string EncodePassword(const std::string& keyFile, const std::string& password,
                           const PasswordContext& context,
                           const dyndesk::platform::KeyCreationHooks& hooks = {});

// The password of a stored value: the unsealed bytes when it was sealed for `context` (or sealed
// before the context was bound), else its base64-decoded bytes (the plain form).
std::string DecodePassword(const std::string& keyFile, const std::string& stored,
                           const PasswordContext& context);

}  // namespace dyndesk::settings
