// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The reply reader must take any bytes, cut anywhere, without a fault; whatever it accepts must
// respect its limits, and the same bytes fed at once or piece by piece must give the same reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/charset.h"
#include "platform/net/cookie_jar.h"
#include "platform/net/reply_reader.h"

namespace {

constexpr std::size_t kMaxHead = 4096;
constexpr std::size_t kMaxBody = 8192;

using dyndesk::net::ReplyReader;

ReplyReader Run(std::string_view bytes, std::size_t step, bool end) {
    ReplyReader reader(kMaxHead, kMaxBody);
    std::size_t at = 0;
    while (at < bytes.size() && !reader.Done() && !reader.Failed()) {
        const std::size_t n = std::min(step, bytes.size() - at);
        const std::size_t used = reader.Feed(bytes.substr(at, n));
        if (used > n) std::abort();
        at += used;
        if (used < n) break;
    }
    if (end && !reader.Done() && !reader.Failed()) reader.FeedEnd();
    return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece size, a head to start from (so that the fuzzer reaches
    // the body framings sooner) and whether the connection ends.
    const std::size_t step = 1 + (data[0] & 0x0F);
    const bool end = (data[0] & 0x80) != 0;
    static const char* const kStarts[] = {
        "",
        "HTTP/1.1 200 OK\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n",
    };
    std::string input = kStarts[(data[0] >> 4) & 0x03];
    input.append(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view bytes(input);

    ReplyReader whole = Run(bytes, bytes.size() + 1, end);
    ReplyReader pieces = Run(bytes, step, end);
    if (whole.Done() != pieces.Done() || whole.Failed() != pieces.Failed()) std::abort();
    if (whole.Done()) {
        const auto& a = whole.reply();
        const auto& b = pieces.reply();
        if (a.status != b.status || a.body != b.body || a.headers.size() != b.headers.size()) {
            std::abort();
        }
        if (a.body.size() > kMaxBody) std::abort();
        if (a.status < -1) std::abort();
        std::size_t headBytes = a.statusLine.size();
        for (const auto& h : a.headers) headBytes += h.name.size() + h.value.size();
        if (headBytes > kMaxHead) std::abort();
        // What the client does next with a reply: decode its body, store its cookies.
        const std::string* contentType = a.Find("Content-Type");
        const std::string text =
            dyndesk::net::DecodeBody(a.body, contentType ? *contentType : std::string_view{});
        if (text.size() < a.body.size() && !contentType) std::abort();  // Latin-1 never shrinks
        dyndesk::net::CookieJar jar;
        for (const auto& h : a.headers) jar.Store(h.value, "fuzz.example", "/nic/update?x=1");
        (void)jar.HeaderFor("fuzz.example", "/nic/update?y=2", true);
    } else if (whole.Failed() && whole.errorMessage().empty()) {
        std::abort();
    }
    return 0;
}
