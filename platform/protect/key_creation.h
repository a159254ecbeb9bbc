// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The creation of a new sealing key, which never replaces a key file that exists.

#include <string>

#include "platform/protect/seal_key.h"

namespace dyndesk::platform {

// The temporary files of a key's creation: "seal.key.<hex>.tmp" beside "seal.key".
std::string KeyScratchPrefix(const std::string& keyFile);

// Makes a new random key and puts it at `keyFile`, complete and flushed to disk before the name
// can be seen: written to a private temporary file, then linked to the key file's name, or renamed
// to it without replacing where the file system refuses hard links. Where it refuses both, the
// key file is created in place, locked (flock) while it is written and flushed, so that no reader
// takes it for a damaged key meanwhile. `taken` tells that another process's key holds the name
// (the status is then KeyUnavailable): read that one. The folder is not flushed here.
SealStatus CreateKey(const std::string& keyFile, SealKey& key, const KeyCreationHooks& hooks,
                     bool& taken);

}  // namespace dyndesk::platform
