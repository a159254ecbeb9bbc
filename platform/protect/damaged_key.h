// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// A key file that holds no usable key: its content, and clearing its name for a new key.

#include <string>

#include "platform/protect/seal_key.h"

namespace dyndesk::platform {

// Reads the key of the open key file `fd` from its start: true when the file holds exactly
// kSize bytes and they are not all zero (a file that a crash left empty or unwritten).
bool ReadKeyContent(int fd, SealKey& key);

// Clears the name `keyFile`, whose open file `fd` holds no usable key, so that a new key can be
// made, unless a living process holds the file locked (a key being written in place): then waits
// for it to finish. A file that holds nothing (no byte, or only zero bytes) is removed; any other
// is set aside as "seal.key.damaged-<UTC time>", never replacing a file there. Decided under the
// file's lock, from the content and the name as they are then. True when the key file should be
// read again; false when the name could not be cleared.
bool ClearDamagedKey(const std::string& keyFile, int fd);

}  // namespace dyndesk::platform
