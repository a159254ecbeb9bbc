// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The reply reader: a push parser for one HTTP/1.1 reply, fed with the bytes as they arrive.
// Pure (no I/O), so that it can be unit-tested and fuzzed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dyndesk::net {

struct Header {
    std::string name;
    std::string value;
};

struct Reply {
    std::string statusLine;
    std::string version;  // first word of the status line
    int status = -1;      // second word as an integer, -1 when it is not one
    std::vector<Header> headers;
    std::string body;  // raw bytes, de-chunked
    bool bodyEndedByClose = false;

    // The value of the first header of that name (any letter case), or nullptr.
    const std::string* Find(std::string_view name) const;
    // True when a header of that name lists `token` (comma-separated, any case, blanks ignored).
    bool HasToken(std::string_view name, std::string_view token) const;
};

// The status code of a status line: its second space-separated word read as a decimal integer,
// -1 when it is not one.
int ParseStatusCode(std::string_view statusLine);

class ReplyReader {
  public:
    enum class Error { None, HeaderLimit, BodyLimit, Malformed, ClosedBeforeReply, ClosedEarly };

    ReplyReader(std::size_t maxHeaderBytes, std::size_t maxBodyBytes);

    // Takes bytes of the connection; returns how many it used. It uses all it is given until the
    // reply is complete; the rest belongs to whatever follows.
    std::size_t Feed(std::string_view data);
    // How the connection ended: with its proper close, or cut (a TLS stream without
    // close_notify), which cannot end a body framed by the close.
    enum class End { Clean, Cut };
    // The connection has ended (no more bytes will come).
    void FeedEnd(End end = End::Clean);

    bool Done() const { return state_ == State::Done; }
    bool Failed() const { return state_ == State::Failed; }
    Error error() const { return error_; }
    const std::string& errorMessage() const { return errorMessage_; }

    const Reply& reply() const { return reply_; }
    Reply TakeReply() { return std::move(reply_); }

  private:
    enum class State {
        Head,
        BodyLength,
        BodyUntilClose,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        Done,
        Failed
    };

    void Fail(Error error, std::string message);
    void FailBodyLimit();
    bool TakeLine(std::string_view data, std::size_t& used, std::string& line);
    void HeadLine(std::string line);
    void HeadComplete();
    void StartBody();
    void ChunkSizeLine(std::string_view line);
    bool AppendBody(std::string_view bytes);

    std::size_t maxHeaderBytes_;
    std::size_t maxBodyBytes_;
    State state_ = State::Head;
    Error error_ = Error::None;
    std::string errorMessage_;
    bool sawStatusLine_ = false;
    std::size_t headBytes_ = 0;
    std::string lineBuffer_;
    std::size_t remaining_ = 0;
    Reply reply_;
};

}  // namespace dyndesk::net
