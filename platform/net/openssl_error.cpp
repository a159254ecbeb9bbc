// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/openssl_error.h"

#include <openssl/err.h>

namespace dyndesk::net {

// ERR_get_error removes the oldest code from this thread's queue and returns zero once it is
// empty, so the loop leaves the queue empty.
std::string TakeOpenSslErrors() {
    std::string text;
    unsigned long code = 0;
    while ((code = ERR_get_error()) != 0) {
        const char* reason = ERR_reason_error_string(code);
        // A code with no registered reason string is named by its number instead.
        std::string item = reason ? reason : "error " + std::to_string(code);
        // An item that the text already contains is skipped, so a repeated reason appears once.
        if (text.find(item) != std::string::npos) continue;
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

}  // namespace dyndesk::net
