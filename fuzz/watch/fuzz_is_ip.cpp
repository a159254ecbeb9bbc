// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "watch/is_ip.h"

// IsIP must accept any bytes without a fault; a text that passes must hold four fields, so it
// has at least three and at most four full stops.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (dyndesk::watch::IsIP(text)) {
        size_t dots = 0;
        for (char c : text) dots += c == '.';
        if (dots < 3 || dots > 4) std::abort();
    }
    return 0;
}
