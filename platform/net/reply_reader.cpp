// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/net/reply_reader.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/text/ascii.h"

namespace dyndesk::net {
namespace {

using text::EqualsNoCase;
using text::TrimBlanksAndTabs;

// Longest chunk-size line accepted (size, extensions, CR LF).
constexpr std::size_t kMaxChunkLine = 4096;

// Calls `visit` with each item of a comma-separated field value, without its blanks and tabs,
// empty items included (an empty value is one empty item), until `visit` returns false. False
// when it was stopped.
template <typename Visit>
bool EachListItem(std::string_view list, Visit visit) {
    // Each turn visits the text before the next comma and then drops it with its comma; for
    // example, "a, ,b" visits "a", "" and "b", and "" visits one empty item.
    while (true) {
        const auto comma = list.find(',');
        // With no comma left, substr(0, npos) is the whole rest, so the last item is visited
        // before the loop returns true.
        if (!visit(TrimBlanksAndTabs(list.substr(0, comma)))) return false;
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

// The visitor returns false on the first item equal to `token` in any case, which stops the walk;
// EachListItem then returns false, and the negation turns that into true. For example,
// "keep-alive, Close" has the token "close".
bool ListHasToken(std::string_view list, std::string_view token) {
    return !EachListItem(list, [&](std::string_view item) { return !EqualsNoCase(item, token); });
}

// A decimal number of digits only, or nothing when it is empty, holds another byte or does not
// fit a size.
std::optional<std::size_t> ParseDecimal(std::string_view digits) {
    // An empty item is refused, so a Content-Length list such as "10," is not valid.
    if (digits.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char c : digits) {
        // The bound is tested before multiplying: once value exceeds (max - 9) / 10, value * 10 +
        // 9 could overflow size_t, so the number is refused.
        if (!text::IsDigit(c) || value > (std::numeric_limits<std::size_t>::max() - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// "Reply body limit of 1048576 bytes exceeded." and the like.
std::string SizeLimitMessage(std::string_view what, std::size_t bytes) {
    std::string message(what);
    message.append(" limit of ").append(std::to_string(bytes)).append(" bytes exceeded.");
    return message;
}

// Statuses whose reply never has a body.
bool HasNoBody(int status) {
    // For these statuses StartBody ends the reply at the head, whatever the framing headers say.
    return (status >= 100 && status <= 199) || status == 204 || status == 304;
}

// The last transfer coding that the "Transfer-Encoding" fields name (empty when they name none),
// or nothing when there is no such field.
std::optional<std::string_view> LastTransferCoding(const std::vector<Header>& headers) {
    // `last` becomes an empty view at the first Transfer-Encoding field, so the presence of the
    // field is known even when it names no coding. Views point into `headers` and last only as
    // long as the headers do.
    std::optional<std::string_view> last;
    for (const Header& h : headers) {
        if (!EqualsNoCase(h.name, "Transfer-Encoding")) continue;
        if (!last) last = std::string_view{};
        EachListItem(h.value, [&](std::string_view item) {
            // Empty items do not replace an earlier coding; for example, fields "chunked" and
            // "gzip" give "gzip", while "chunked" followed by an empty field gives "chunked".
            if (!item.empty()) last = item;
            return true;
        });
    }
    return last;
}

// What the "Content-Length" fields give: a length, none, or the field that is not valid (not a
// list of one and the same decimal number).
struct BodyLength {
    // Holds the one number that every item of every valid field agreed on.
    std::optional<std::size_t> bytes;
    // Points into the headers vector that was scanned, so it is only usable while that vector is
    // not changed.
    const Header* invalid = nullptr;
};

// Examples: "10, 10" gives 10; "10, 11" or two fields "10" and "11" mark the second value as not
// valid; an empty value fails because its one empty item is not a number.
BodyLength ContentLength(const std::vector<Header>& headers) {
    BodyLength length;
    for (const Header& h : headers) {
        if (!EqualsNoCase(h.name, "Content-Length")) continue;
        const bool valid = EachListItem(h.value, [&](std::string_view item) {
            const std::optional<std::size_t> value = ParseDecimal(item);
            if (!value || (length.bytes && *value != *length.bytes)) return false;
            length.bytes = value;
            return true;
        });
        if (!valid) {
            length.invalid = &h;
            // The scan stops at the first field that is not valid; `bytes` may still hold an
            // earlier number, so callers test `invalid` first.
            break;
        }
    }
    return length;
}

}  // namespace

// Only the first field of that name is returned, even when later fields repeat the name.
const std::string* Reply::Find(std::string_view name) const {
    for (const Header& h : headers) {
        if (EqualsNoCase(h.name, name)) return &h.value;
    }
    return nullptr;
}

// Unlike Find, every field of that name is searched.
bool Reply::HasToken(std::string_view name, std::string_view token) const {
    return std::ranges::any_of(headers, [&](const Header& h) {
        return EqualsNoCase(h.name, name) && ListHasToken(h.value, token);
    });
}

// Examples: "HTTP/1.1 200 OK" gives 200; "HTTP/1.1 200" also gives 200, because find returns npos
// and substr keeps the rest; two spaces in a row give an empty word and -1.
int ParseStatusCode(std::string_view statusLine) {
    const auto first = statusLine.find(' ');
    if (first == std::string_view::npos) return -1;
    std::string_view word = statusLine.substr(first + 1);
    word = word.substr(0, word.find(' '));
    // Nine digits at most stay below 1000000000, so the cast to int cannot overflow.
    if (word.size() > 9) return -1;
    const std::optional<std::size_t> value = ParseDecimal(word);
    return value ? static_cast<int>(*value) : -1;
}

ReplyReader::ReplyReader(std::size_t maxHeaderBytes, std::size_t maxBodyBytes)
    : maxHeaderBytes_(maxHeaderBytes), maxBodyBytes_(maxBodyBytes) {}

// Once Failed, Feed swallows every later byte and FeedEnd changes nothing; no method resets the
// reader.
void ReplyReader::Fail(Error error, std::string message) {
    state_ = State::Failed;
    error_ = error;
    errorMessage_ = std::move(message);
}

void ReplyReader::FailBodyLimit() {
    Fail(Error::BodyLimit, SizeLimitMessage("Reply body", maxBodyBytes_));
}

// A line without its LF yet is kept in lineBuffer_ across Feed calls. Head and trailer lines count
// against maxHeaderBytes_ over the whole head; each chunk-size line counts against kMaxChunkLine
// on its own. The bound includes CR LF and is tested before anything is appended.
bool ReplyReader::TakeLine(std::string_view data, std::size_t& used, std::string& line) {
    const bool head = state_ == State::Head || state_ == State::Trailers;
    const std::size_t limit = head ? maxHeaderBytes_ : kMaxChunkLine;
    const std::size_t already = head ? headBytes_ : 0;
    const std::string_view rest = data.substr(used);
    const auto lf = rest.find('\n');
    const std::size_t take = lf == std::string_view::npos ? rest.size() : lf + 1;
    if (already + lineBuffer_.size() + take > limit) {
        if (head) {
            Fail(Error::HeaderLimit, SizeLimitMessage("Reply header", maxHeaderBytes_));
        } else {
            Fail(Error::Malformed, "The reply has a chunk-size line that is too long.");
        }
        // Marking every byte as used makes Feed's loop end, and Feed then reports the data as
        // consumed.
        used = data.size();
        return false;
    }
    lineBuffer_.append(rest.substr(0, take));
    used += take;
    // Without an LF the partial line waits in lineBuffer_; false tells the caller that no line is
    // ready.
    if (lf == std::string_view::npos) return false;
    // The complete line's bytes, CR LF included, count toward the head's total before they are
    // stripped.
    if (head) headBytes_ += lineBuffer_.size();
    // The swap hands the buffered line over without copying; clear then empties the earlier
    // contents of `line` that the swap moved into the buffer.
    line.swap(lineBuffer_);
    lineBuffer_.clear();
    line.pop_back();  // LF
    // A bare LF also ends a line; only one trailing CR is removed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// The switch runs again after each state change, so one call can pass from the head into the body.
// It stops at Done without consuming the rest, so bytes that follow the reply on a persistent
// connection stay with the caller.
std::size_t ReplyReader::Feed(std::string_view data) {
    std::size_t used = 0;
    std::string line;
    while (used < data.size()) {
        switch (state_) {
            case State::Head:
            case State::Trailers:
                if (TakeLine(data, used, line)) HeadLine(std::move(line));
                break;
            case State::ChunkSize:
                if (TakeLine(data, used, line)) ChunkSizeLine(line);
                break;
            case State::ChunkDataEnd:
                // After a chunk's data only an empty line, the CR LF that closes the chunk, is
                // accepted.
                if (TakeLine(data, used, line)) {
                    if (!line.empty()) {
                        Fail(Error::Malformed, "The reply has a chunk not followed by CR LF.");
                    } else {
                        state_ = State::ChunkSize;
                    }
                }
                break;
            case State::BodyLength:
            case State::ChunkData: {
                // For example, Content-Length 10 fed 4 bytes gives n = 4, remaining_ = 6, and the
                // state stays BodyLength until 6 more bytes arrive.
                const std::size_t n = std::min(remaining_, data.size() - used);
                // A failed append has already set Failed; all bytes count as used.
                if (!AppendBody(data.substr(used, n))) return data.size();
                used += n;
                remaining_ -= n;
                if (remaining_ == 0) {
                    state_ = state_ == State::BodyLength ? State::Done : State::ChunkDataEnd;
                }
                break;
            }
            // This framing takes every byte; only FeedEnd can end the body.
            case State::BodyUntilClose:
                if (!AppendBody(data.substr(used))) return data.size();
                used = data.size();
                break;
            case State::Done:
                return used;
            case State::Failed:
                return data.size();
        }
    }
    return used;
}

void ReplyReader::FeedEnd(End end) {
    switch (state_) {
        case State::Head:
            // Only a connection that sent no byte of a head gives ClosedBeforeReply; a blank line
            // before any status line has already been counted in headBytes_, so closing after it
            // gives ClosedEarly.
            if (!sawStatusLine_ && headBytes_ == 0 && lineBuffer_.empty()) {
                Fail(Error::ClosedBeforeReply, "Connection closed by the server before a reply.");
                break;
            }
            [[fallthrough]];
        case State::BodyUntilClose:
            // A head that reached this point falls through to ClosedEarly. A Cut end cannot end a
            // body framed by the close, so it also falls through.
            if (state_ == State::BodyUntilClose && end == End::Clean) {
                reply_.bodyEndedByClose = true;
                state_ = State::Done;
                break;
            }
            [[fallthrough]];
        case State::BodyLength:
        case State::ChunkSize:
        case State::ChunkData:
        case State::ChunkDataEnd:
        case State::Trailers:
            Fail(Error::ClosedEarly,
                 "Connection closed by the server before the end of the reply.");
            break;
        // An end after a complete or failed reply changes nothing.
        case State::Done:
        case State::Failed:
            break;
    }
}

void ReplyReader::HeadLine(std::string line) {
    if (state_ == State::Trailers) {
        if (line.empty()) state_ = State::Done;
        // Trailer lines still count against the header limit through TakeLine, but only the blank
        // line that ends them has an effect.
        return;  // trailer fields are not kept
    }
    if (!sawStatusLine_) {
        if (line.empty()) return;  // blank lines before a status line are passed over
        sawStatusLine_ = true;
        reply_.status = ParseStatusCode(line);
        // With no space, substr(0, npos) makes the whole line the version.
        reply_.version = line.substr(0, line.find(' '));
        reply_.statusLine = std::move(line);
        return;
    }
    if (line.empty()) {
        HeadComplete();
        return;
    }
    // Folding needs a previous header; a line that starts with a blank right after the status line
    // goes through the colon parsing below.
    if ((line.front() == ' ' || line.front() == '\t') && !reply_.headers.empty()) {
        // Obsolete line folding: the line continues the previous value.
        std::string& value = reply_.headers.back().value;
        const std::string_view more = TrimBlanksAndTabs(line);
        if (!more.empty()) {
            // The two parts are joined by one space; for example, "a" and a folded "   b" give "a
            // b".
            if (!value.empty()) value += ' ';
            value += more;
        }
        return;
    }
    const auto colon = line.find(':');
    // A colon at the start would give an empty name, so such a line is dropped as well.
    if (colon == std::string::npos || colon == 0) return;  // not a header field: passed over
    Header h;
    h.name = std::string(TrimBlanksAndTabs(std::string_view(line).substr(0, colon)));
    h.value = std::string(TrimBlanksAndTabs(std::string_view(line).substr(colon + 1)));
    reply_.headers.push_back(std::move(h));
}

// Only status 100 is passed over; any other 1xx status ends the reply through StartBody, because
// HasNoBody is true for it.
void ReplyReader::HeadComplete() {
    if (reply_.status == 100) {
        // Interim reply: passed over; the next status line is the one that counts.
        reply_ = Reply{};
        sawStatusLine_ = false;
        // Resetting the count gives the next head a full maxHeaderBytes_ of its own.
        headBytes_ = 0;
        return;
    }
    StartBody();
}

// The body's framing: none for the statuses without one, else the last transfer coding, else the
// content length, else the end of the connection.
void ReplyReader::StartBody() {
    // The order of these tests decides the framing: Transfer-Encoding is looked at before
    // Content-Length, so a reply that sends both is framed by its coding.
    if (HasNoBody(reply_.status)) {
        state_ = State::Done;
        return;
    }
    if (const std::optional<std::string_view> coding = LastTransferCoding(reply_.headers)) {
        // Any last coding other than "chunked", the empty one included, leaves the body to be read
        // until the connection ends.
        state_ = EqualsNoCase(*coding, "chunked") ? State::ChunkSize : State::BodyUntilClose;
        return;
    }
    const BodyLength length = ContentLength(reply_.headers);
    if (length.invalid) {
        Fail(Error::Malformed,
             "The reply's Content-Length \"" + length.invalid->value + "\" is not valid.");
        return;
    }
    if (!length.bytes) {
        state_ = State::BodyUntilClose;
        return;
    }
    // A declared length over the limit fails before any body byte is read.
    if (*length.bytes > maxBodyBytes_) {
        FailBodyLimit();
        return;
    }
    remaining_ = *length.bytes;
    // A zero length ends the reply at once; room is reserved only for a body that will come.
    state_ = remaining_ == 0 ? State::Done : State::BodyLength;
    if (remaining_ != 0) reply_.body.reserve(remaining_);
}

void ReplyReader::ChunkSizeLine(std::string_view line) {
    line = TrimBlanksAndTabs(line);
    std::size_t end = 0;
    std::size_t size = 0;
    bool tooBig = false;
    // Reads the leading hex digits; for example, "1A;ext=x" gives 26. Once the size exceeds the
    // body limit, later digits are still passed but no longer added, so the size stops growing.
    for (; end < line.size() && text::HexDigitValue(line[end]) >= 0; ++end) {
        if (tooBig) continue;
        size = size * 16 + static_cast<std::size_t>(text::HexDigitValue(line[end]));
        tooBig = size > maxBodyBytes_;
    }
    const std::string_view after = TrimBlanksAndTabs(line.substr(end));
    // At least one hex digit is needed, and after the digits only blanks or a ";" extension may
    // follow; for example, "1A x" is refused.
    if (end == 0 || (!after.empty() && after.front() != ';')) {
        Fail(Error::Malformed, "The reply has a chunk size that is not valid.");
        return;
    }
    // The limit covers the whole de-chunked body: the bytes already kept plus this chunk.
    if (tooBig || reply_.body.size() + size > maxBodyBytes_) {
        FailBodyLimit();
        return;
    }
    if (size == 0) {
        state_ = State::Trailers;
        // The trailers start with a fresh header count, as a new head would.
        headBytes_ = 0;
        return;
    }
    remaining_ = size;
    state_ = State::ChunkData;
}

bool ReplyReader::AppendBody(std::string_view bytes) {
    // The test comes before the append, so the body never holds more than maxBodyBytes_.
    if (reply_.body.size() + bytes.size() > maxBodyBytes_) {
        FailBodyLimit();
        return false;
    }
    reply_.body.append(bytes);
    return true;
}

}  // namespace dyndesk::net
