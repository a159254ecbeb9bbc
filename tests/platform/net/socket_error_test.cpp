// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/socket_error.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

namespace dyndesk::net {
namespace {

// Each message is "Socket Error # ", then the decimal errno, then CRLF, then a sentence-case
// description ending in a full stop.
TEST(SocketErrorMessage, Form) {
    EXPECT_EQ(SocketErrorMessage(ECONNREFUSED),
              "Socket Error # " + std::to_string(ECONNREFUSED) + "\r\nConnection refused.");
    EXPECT_EQ(SocketErrorMessage(ETIMEDOUT),
              "Socket Error # " + std::to_string(ETIMEDOUT) + "\r\nConnection timed out.");
    EXPECT_EQ(SocketErrorMessage(ECONNRESET),
              "Socket Error # " + std::to_string(ECONNRESET) + "\r\nConnection reset by peer.");
    EXPECT_EQ(SocketErrorMessage(ENETUNREACH),
              "Socket Error # " + std::to_string(ENETUNREACH) + "\r\nNetwork is unreachable.");
}

// Sweeps errno values 1 to 139 and the out-of-range 99999. Each description must be non-empty and
// end in a full stop, so numbers without a text of their own still get a sentence.
TEST(SocketErrorDescription, EveryNumberEndsInAFullStop) {
    for (int e = 1; e < 140; ++e) {
        const std::string d = SocketErrorDescription(e);
        ASSERT_FALSE(d.empty());
        EXPECT_EQ(d.back(), '.') << e;
    }
    EXPECT_EQ(SocketErrorDescription(99999).back(), '.');
}

// getaddrinfo codes use the same "Socket Error # " form with the EAI number. EAI_NONAME and
// EAI_NODATA share one text. EAI_SYSTEM gives exactly the socket message for the errno passed as
// the second argument.
TEST(ResolverErrorMessage, Form) {
    EXPECT_EQ(ResolverErrorMessage(EAI_NONAME, 0),
              "Socket Error # " + std::to_string(EAI_NONAME) + "\r\nHost not found.");
    EXPECT_EQ(ResolverErrorMessage(EAI_NODATA, 0),
              "Socket Error # " + std::to_string(EAI_NODATA) + "\r\nHost not found.");
    EXPECT_EQ(ResolverErrorMessage(EAI_AGAIN, 0), "Socket Error # " + std::to_string(EAI_AGAIN) +
                                                      "\r\nTemporary failure in name resolution.");
    EXPECT_EQ(ResolverErrorMessage(EAI_SYSTEM, ECONNREFUSED), SocketErrorMessage(ECONNREFUSED));
    // For a code with no pinned text only the prefix is checked: rfind from position 0 returns 0
    // only when the string starts with it.
    EXPECT_EQ(ResolverErrorMessage(EAI_MEMORY, 0).rfind("Socket Error # ", 0), 0u);
}

}  // namespace
}  // namespace dyndesk::net
