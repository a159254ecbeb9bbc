// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/socket_error.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace dyndesk::net {
namespace {

// A system's description as the sentence of a message: "Unknown error" for none, and a full stop
// added unless it ends with one.
std::string AsSentence(std::string text) {
    // An empty description becomes "Unknown error" here and gets its full stop on the next line.
    if (text.empty()) text = "Unknown error";
    // The text is never empty at this point, so back() always has a character to read.
    if (text.back() != '.') text += '.';
    return text;
}

// Gives "Socket Error # ", the number in decimal, CR LF, then the description, which is expected
// to be a sentence already.
std::string Form(int number, const std::string& description) {
    std::string message = "Socket Error # ";
    message.append(std::to_string(number)).append("\r\n").append(description);
    return message;
}

}  // namespace

std::string SocketErrorDescription(int errorNumber) {
    // The listed errno values get fixed sentences, so their messages read the same whatever the
    // system's locale or C library. Any other value falls back to strerror_r.
    switch (errorNumber) {
        case ECONNREFUSED:
            return "Connection refused.";
        case ETIMEDOUT:
            return "Connection timed out.";
        case ECONNRESET:
            return "Connection reset by peer.";
        case ECONNABORTED:
            return "Software caused connection abort.";
        case EHOSTUNREACH:
            return "No route to host.";
        case EHOSTDOWN:
            return "Host is down.";
        case ENETUNREACH:
            return "Network is unreachable.";
        case ENETDOWN:
            return "Network is down.";
        case ENETRESET:
            return "Net dropped connection or reset.";
        case EADDRNOTAVAIL:
            return "Cannot assign requested address.";
        case EADDRINUSE:
            return "Address already in use.";
        case EPIPE:
            return "Broken pipe.";
        case ENOTCONN:
            return "Socket is not connected.";
        case EACCES:
            return "Permission denied.";
        case EAFNOSUPPORT:
            return "Address family not supported by protocol family.";
        case EMFILE:
            return "Too many open files.";
        case ENOBUFS:
            return "No buffer space available.";
        default: {
            char buffer[256];
            // GNU strerror_r returns the text, which may or may not be in `buffer`.
            const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
            // A null text becomes empty, which AsSentence turns into "Unknown error.".
            return AsSentence(text ? text : "");
        }
    }
}

std::string SocketErrorMessage(int errorNumber) {
    return Form(errorNumber, SocketErrorDescription(errorNumber));
}

// errnoValue is read only for EAI_SYSTEM, the code by which the resolver reports a system error
// held in errno.
std::string ResolverErrorMessage(int resolverCode, int errnoValue) {
    switch (resolverCode) {
        // These codes all get the one message "Host not found."; the #ifdef leaves out any of them
        // that the system does not define.
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return Form(resolverCode, "Host not found.");
        case EAI_AGAIN:
            return Form(resolverCode, "Temporary failure in name resolution.");
        case EAI_FAIL:
            return Form(resolverCode, "Non-recoverable failure in name resolution.");
        case EAI_SYSTEM:
            // The message then carries the errno value as its number, not the resolver code.
            return SocketErrorMessage(errnoValue);
        default:
            // Any other code uses gai_strerror's text, turned into a sentence with a full stop.
            return Form(resolverCode, AsSentence(gai_strerror(resolverCode)));
    }
}

}  // namespace dyndesk::net
