// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dyndesk::net {
namespace {

// Default head limit: 64 * 1024 = 65536 bytes. Cases that test the head limit pass a smaller one.
constexpr std::size_t kHead = 64 * 1024;
// Default body limit: 1024 * 1024 = 1048576 bytes.
constexpr std::size_t kBody = 1024 * 1024;

// Feeds `bytes` in pieces of `step` bytes (0: all at once), then the end when `close`.
ReplyReader Read(const std::string& bytes, bool close, std::size_t step = 0,
                 std::size_t maxHead = kHead, std::size_t maxBody = kBody) {
    ReplyReader reader(maxHead, maxBody);
    std::size_t at = 0;
    // Feeding stops as soon as the reader is done or has failed, because it takes no more input
    // after that.
    while (at < bytes.size() && !reader.Done() && !reader.Failed()) {
        const std::size_t n = step == 0 ? bytes.size() - at : std::min(step, bytes.size() - at);
        const std::size_t used = reader.Feed(std::string_view(bytes).substr(at, n));
        at += used;
        // A count below the piece size means the reader has stopped taking bytes, for example once
        // a reply is complete. Without this break the loop would feed the same bytes again and
        // never end.
        if (used < n) break;
    }
    // Only a reader still waiting is told of the end, so a finished or failed reader keeps its
    // result. The "until close" case shows that this plain end completes a body framed by the
    // close.
    if (close && !reader.Done() && !reader.Failed()) reader.FeedEnd();
    return reader;
}

// The code is the second space-separated word, and it must be all digits and fit, or the result is
// -1. The first word is not checked, so "ICY 200 OK" gives 200. A double space makes the second
// word empty, and an 11-digit number is rejected.
TEST(ParseStatusCode, Table) {
    const struct {
        const char* line;
        int code;
    } cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.1 404 Not Found", 404},
        {"HTTP/1.0 204", 204},
        {"HTTP/1.1 OK 200", -1},
        {"HTTP/1.1  200 OK", -1},  // the second word is empty
        {"HTTP/1.1", -1},
        {"HTTP/1.1 ", -1},
        {"HTTP/1.1 2x0 OK", -1},
        {"HTTP/1.1 -200 OK", -1},
        {"HTTP/1.1 99999999999 Big", -1},
        {"garbage", -1},
        {"ICY 200 OK", 200},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseStatusCode(c.line), c.code) << c.line;
}

// One well-formed reply and what the reader must make of it. endedByClose is true only when the
// body ran until the connection closed.
struct FramingCase {
    const char* name;
    std::string bytes;
    bool close;
    int status;
    std::string body;
    bool endedByClose;
};

// The cases cover Content-Length, chunked bodies with extensions and trailers, chunked winning
// over a length, bodies read to the close, 204 and 304 without a body, and skipped interim 100
// replies. They also cover a status word that is not a number (giving -1), bare LF line ends,
// leading blank lines, a repeated equal length and an unknown coding read to the close.
TEST(ReplyReader, Framing) {
    const FramingCase cases[] = {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello",
         false},
        {"content-length zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 200, "",
         false},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7;ext=1\r\n, world\r\n"
         "0\r\nX-Trailer: t\r\n\r\n",
         false, 200, "hello, world", false},
        {"chunked upper hex",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", false,
         200, "0123456789", false},
        {"chunked wins over length",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: "
         "chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         false, 200, "ok", false},
        {"until close", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nline1\r\nline2", true,
         200, "line1\r\nline2", true},
        {"204 has none", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, "", false},
        {"304 has none", "HTTP/1.1 304 Not Modified\r\n\r\n", false, 304, "", false},
        {"100 then 200",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 200,
         "ok", false},
        {"two 100s",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 404 "
         "NF\r\nContent-Length: 1\r\n\r\nx",
         false, 404, "x", false},
        {"101 is final", "HTTP/1.1 101 Switching\r\n\r\n", false, 101, "", false},
        {"word for status", "HTTP/1.1 OK\r\nContent-Length: 4\r\n\r\nbody", false, -1, "body",
         false},
        {"bare LF lines", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, 200, "ok", false},
        {"blank lines before", "\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n1", false, 200,
         "1", false},
        {"binary body",
         std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n") + std::string("\0\xFF\n", 3),
         false, 200, std::string("\0\xFF\n", 3), false},
        {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok", false, 200,
         "ok", false},
        {"unknown coding reads to close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nzz",
         true, 200, "zz", true},
    };
    for (const FramingCase& c : cases) {
        // Each case is fed whole, byte by byte, and three bytes at a time. A step of 3 splits CRLF
        // pairs and chunk-size lines at different points, so framing must not depend on where the
        // input breaks.
        for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(step));
            ReplyReader r = Read(c.bytes, c.close, step);
            // ASSERT ends this step on failure, so reply() is never read from a reader that did
            // not finish.
            ASSERT_TRUE(r.Done()) << r.errorMessage();
            EXPECT_EQ(r.reply().status, c.status);
            EXPECT_EQ(r.reply().body, c.body);
            EXPECT_EQ(r.reply().bodyEndedByClose, c.endedByClose);
        }
    }
}

TEST(ReplyReader, LeavesWhatFollowsTheReply) {
    ReplyReader reader(kHead, kBody);
    const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA";
    // Content-Length 2 ends the reply after "ok". Feed reports every byte but the 5 of "EXTRA",
    // leaving them unconsumed.
    EXPECT_EQ(reader.Feed(bytes), bytes.size() - 5);
    EXPECT_TRUE(reader.Done());
}

TEST(ReplyReader, Headers) {
    // This reply exercises several header rules. Values are trimmed, Find matches names in any
    // letter case, and a line starting with spaces folds into the previous value with one space.
    // HasToken matches a comma-separated token in any case, and a line without a colon does not
    // fail the reply.
    ReplyReader r = Read(
        "HTTP/1.1 302 Found\r\nLocation:  http://elsewhere/ \r\nSet-Cookie: a=1\r\nset-cookie: "
        "b=2\r\n"
        "X-Folded: one\r\n  two\r\nConnection: keep-alive, Close\r\nnot a header\r\n"
        "Content-Length: 0\r\n\r\n",
        false);
    ASSERT_TRUE(r.Done());
    const Reply& reply = r.reply();
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 302 Found");
    EXPECT_EQ(reply.version, "HTTP/1.1");
    ASSERT_NE(reply.Find("location"), nullptr);
    EXPECT_EQ(*reply.Find("LOCATION"), "http://elsewhere/");
    EXPECT_EQ(*reply.Find("X-Folded"), "one two");
    EXPECT_TRUE(reply.HasToken("connection", "close"));
    EXPECT_FALSE(reply.HasToken("Proxy-Connection", "close"));
    // Counting by the exact names sent shows that both Set-Cookie lines are kept as separate
    // entries, each with its original letter case.
    int cookies = 0;
    for (const Header& h : reply.headers)
        cookies += h.name == "Set-Cookie" || h.name == "set-cookie";
    EXPECT_EQ(cookies, 2);
}

struct FailureCase {
    const char* name;
    std::string bytes;
    bool close;
    ReplyReader::Error error;
    // The limits default to the shared ones, so a case lists only the limit it tests. Cases that
    // set maxBody must spell out maxHead before it.
    std::size_t maxHead = kHead;
    std::size_t maxBody = kBody;
};

TEST(ReplyReader, Failures) {
    // Closes at each stage give ClosedEarly, or ClosedBeforeReply if nothing came. Bad framing
    // gives Malformed. Limits are checked against each maximum: with a head limit of 100, a
    // 515-byte status line that never ends fails. With a body limit of 10, two 6-byte chunks (12
    // bytes) fail. A 22-digit chunk size is a BodyLimit failure, while a 23-digit Content-Length
    // is Malformed.
    const FailureCase cases[] = {
        {"nothing", "", true, ReplyReader::Error::ClosedBeforeReply},
        {"cut in status line", "HTTP/1.1 20", true, ReplyReader::Error::ClosedEarly},
        {"cut in headers", "HTTP/1.1 200 OK\r\nContent-", true, ReplyReader::Error::ClosedEarly},
        {"cut in body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true,
         ReplyReader::Error::ClosedEarly},
        {"cut in chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true,
         ReplyReader::Error::ClosedEarly},
        {"cut before last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", true,
         ReplyReader::Error::ClosedEarly},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", false,
         ReplyReader::Error::Malformed},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false,
         ReplyReader::Error::Malformed},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", false,
         ReplyReader::Error::Malformed},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         ReplyReader::Error::Malformed},
        {"chunk without CRLF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY\r\n",
         false, ReplyReader::Error::Malformed},
        {"head too big", "HTTP/1.1 200 OK\r\nX: " + std::string(200, 'a') + "\r\n\r\n", false,
         ReplyReader::Error::HeaderLimit, 100},
        {"endless line", "HTTP/1.1 200 OK" + std::string(500, ' '), false,
         ReplyReader::Error::HeaderLimit, 100},
        {"length too big", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", false,
         ReplyReader::Error::BodyLimit, kHead, 10},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false,
         ReplyReader::Error::Malformed},
        {"close body too big", "HTTP/1.1 200 OK\r\n\r\n" + std::string(11, 'x'), false,
         ReplyReader::Error::BodyLimit, kHead, 10},
        {"chunks too big",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n6\r\nabcdef\r\n",
         false, ReplyReader::Error::BodyLimit, kHead, 10},
        {"huge chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFF\r\n", false,
         ReplyReader::Error::BodyLimit},
        {"trailers too big",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: " + std::string(200, 't') +
             "\r\n\r\n",
         false, ReplyReader::Error::HeaderLimit, 100},
    };
    for (const FailureCase& c : cases) {
        // Failures are checked whole and byte by byte. The error must not depend on how the input
        // is split, and every failure must carry a message.
        for (std::size_t step : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(step));
            ReplyReader r = Read(c.bytes, c.close, step, c.maxHead, c.maxBody);
            ASSERT_TRUE(r.Failed());
            EXPECT_EQ(r.error(), c.error) << r.errorMessage();
            EXPECT_FALSE(r.errorMessage().empty());
        }
    }
}

// A body cut by anyone on the path (over TLS: an end without close_notify) cannot end a body
// framed by the close; it is the same failure as a body shorter than its length.
TEST(ReplyReader, ACutEndIsNotTheEndOfABodyFramedByTheClose) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    ReplyReader cut(kHead, kBody);
    cut.Feed(head + "203.0.113.7");
    // Cut marks an end that may not have come from the server, such as TLS ending without
    // close_notify. A body framed by the close then counts as cut short rather than complete.
    cut.FeedEnd(ReplyReader::End::Cut);
    ASSERT_TRUE(cut.Failed());
    EXPECT_EQ(cut.error(), ReplyReader::Error::ClosedEarly);
    EXPECT_EQ(cut.errorMessage(), "Connection closed by the server before the end of the reply.");
    ReplyReader shortLength =
        Read("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n203.0.113.7", true);
    EXPECT_EQ(shortLength.errorMessage(), cut.errorMessage());

    ReplyReader clean(kHead, kBody);
    clean.Feed(head + "203.0.113.7");
    // A Clean end completes the same close-framed body and keeps all 11 bytes.
    clean.FeedEnd(ReplyReader::End::Clean);
    ASSERT_TRUE(clean.Done());
    EXPECT_EQ(clean.reply().body, "203.0.113.7");

    // A reply framed otherwise is whole before the end, however the end comes.
    ReplyReader framed(kHead, kBody);
    framed.Feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    // With Content-Length the reply is Done as soon as its 2 bytes arrive, before any end is fed.
    EXPECT_TRUE(framed.Done());
    ReplyReader nothing(kHead, kBody);
    // An end before any byte is ClosedBeforeReply whether it is Cut or Clean.
    nothing.FeedEnd(ReplyReader::End::Cut);
    EXPECT_EQ(nothing.error(), ReplyReader::Error::ClosedBeforeReply);
}

// Chunks of sizes that take two and three hex digits, as nginx and Apache send dynamic pages.
std::string ChunkedBody(const std::vector<std::pair<std::string, std::size_t>>& chunks,
                        std::string& body) {
    std::string bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk is filled with the next letter, 'a', 'b' and so on. Bytes taken from the wrong
    // chunk then show up in the body comparison.
    char letter = 'a';
    for (const auto& [sizeLine, size] : chunks) {
        const std::string data(size, letter++);
        bytes += sizeLine + "\r\n" + data + "\r\n";
        // The expected body grows in step with the encoded bytes, so the caller compares against
        // exactly what was sent.
        body += data;
    }
    // The zero-size chunk and the empty line end the body with no trailers.
    return bytes + "0\r\n\r\n";
}

TEST(ReplyReader, ChunkSizesOfSeveralHexDigits) {
    std::string body;
    // "0100" shows a leading zero is allowed (0x100 = 256), "Ab" shows mixed case (0xab = 171),
    // and "1A;name=value" shows an extension after ';' is ignored.
    const std::string bytes = ChunkedBody({{"10", 0x10},
                                           {"1a", 0x1a},
                                           {"1A;name=value", 0x1a},
                                           {"ff", 0xff},
                                           {"FF", 0xff},
                                           {"100", 0x100},
                                           {"0100", 0x100},
                                           {"Ab", 0xab}},
                                          body);
    // A step of 7 splits some size lines and data between two feeds.
    for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE("step " + std::to_string(step));
        ReplyReader r = Read(bytes, false, step);
        ASSERT_TRUE(r.Done()) << r.errorMessage();
        EXPECT_EQ(r.reply().body, body);
    }
}

TEST(ReplyReader, LimitMessagesNameTheLimit) {
    ReplyReader head =
        Read("HTTP/1.1 200 OK\r\nX: " + std::string(200, 'a') + "\r\n\r\n", false, 0, 100);
    EXPECT_EQ(head.errorMessage(), "Reply header limit of 100 bytes exceeded.");
    // Content-Length 11 is over the body limit of 10, and the reader fails on the header before
    // any body byte arrives.
    ReplyReader body = Read("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", false, 0, kHead, 10);
    EXPECT_EQ(body.errorMessage(), "Reply body limit of 10 bytes exceeded.");
}

TEST(ReplyReader, ExactlyAtTheLimits) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    // The head is 17 + 20 + 2 = 39 bytes and is passed as its own limit, with a 10-byte body
    // against a limit of 10. Both limits are inclusive, so a reply exactly at them is Done.
    ReplyReader r = Read(head + std::string(10, 'x'), false, 0, head.size(), 10);
    EXPECT_TRUE(r.Done()) << r.errorMessage();
}

}  // namespace
}  // namespace dyndesk::net
