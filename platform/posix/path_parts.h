// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <string>

namespace dyndesk::platform {

// The folder of a path: all before its last "/" ("/" for a file at the root, "." for a bare name).
std::string FolderOf(const std::string& path);

// The last part of a path: all after its last "/" (the whole path when it has none).
std::string BaseNameOf(const std::string& path);

}  // namespace dyndesk::platform
