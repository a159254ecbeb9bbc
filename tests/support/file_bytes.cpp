// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/file_bytes.h"

#include <fstream>
#include <sstream>

namespace dyndesk::testsupport {

std::string ReadFile(const std::string& path) {
    // When the path cannot be opened, inserting the unopened buffer copies nothing, so the result
    // is the empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    // trunc drops earlier content, so a longer old file keeps no trailing bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace dyndesk::testsupport
