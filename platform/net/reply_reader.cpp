#include "platform/net/reply_reader.h"

#include <algorithm>
#include <limits>

#include "platform/net/ascii.h"

namespace dyndesk::net {
namespace {

// Longest chunk-size line accepted (size, extensions, CR LF).
constexpr std::size_t kMaxChunkLine = 4096;

bool ListHasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view item = ascii::TrimOws(list.substr(0, comma));
        if (ascii::EqualsNoCase(item, token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

const std::string* Reply::Find(std::string_view name) const {
    for (const Header& h : headers) {
        if (ascii::EqualsNoCase(h.name, name)) return &h.value;
    }
    return nullptr;
}

bool Reply::HasToken(std::string_view name, std::string_view token) const {
    return std::ranges::any_of(headers, [&](const Header& h) {
        return ascii::EqualsNoCase(h.name, name) && ListHasToken(h.value, token);
    });
}

int ParseStatusCode(std::string_view statusLine) {
    const auto first = statusLine.find(' ');
    if (first == std::string_view::npos) return -1;
    std::string_view word = statusLine.substr(first + 1);
    word = word.substr(0, word.find(' '));
    if (word.empty() || word.size() > 9) return -1;
    int value = 0;
    for (char c : word) {
        if (!ascii::IsDigit(c)) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

ReplyReader::ReplyReader(std::size_t maxHeaderBytes, std::size_t maxBodyBytes)
    : maxHeaderBytes_(maxHeaderBytes), maxBodyBytes_(maxBodyBytes) {}

void ReplyReader::Fail(Error error, std::string message) {
    state_ = State::Failed;
    error_ = error;
    errorMessage_ = std::move(message);
}

bool ReplyReader::TakeLine(std::string_view data, std::size_t& used, std::string& line) {
    const bool head = state_ == State::Head || state_ == State::Trailers;
    const std::size_t limit = head ? maxHeaderBytes_ : kMaxChunkLine;
    const std::size_t already = head ? headBytes_ : 0;
    const std::string_view rest = data.substr(used);
    const auto lf = rest.find('\n');
    const std::size_t take = lf == std::string_view::npos ? rest.size() : lf + 1;
    if (already + lineBuffer_.size() + take > limit) {
        if (head) {
            Fail(Error::HeaderLimit,
                 "Reply header limit of " + std::to_string(maxHeaderBytes_) + " bytes exceeded.");
        } else {
            Fail(Error::Malformed, "The reply has a chunk-size line that is too long.");
        }
        used = data.size();
        return false;
    }
    lineBuffer_.append(rest.substr(0, take));
    used += take;
    if (lf == std::string_view::npos) return false;
    if (head) headBytes_ += lineBuffer_.size();
    line.swap(lineBuffer_);
    lineBuffer_.clear();
    line.pop_back();  // LF
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::size_t ReplyReader::Feed(std::string_view data) {
    if (!data.empty()) receivedAny_ = true;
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
                const std::size_t n = std::min(remaining_, data.size() - used);
                if (!AppendBody(data.substr(used, n))) return data.size();
                used += n;
                remaining_ -= n;
                if (remaining_ == 0) {
                    state_ = state_ == State::BodyLength ? State::Done : State::ChunkDataEnd;
                }
                break;
            }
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

void ReplyReader::FeedEnd() {
    switch (state_) {
        case State::BodyUntilClose:
            reply_.bodyEndedByClose = true;
            state_ = State::Done;
            break;
        case State::Head:
            if (!sawStatusLine_ && headBytes_ == 0 && lineBuffer_.empty()) {
                Fail(Error::ClosedBeforeReply, "Connection closed by the server before a reply.");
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
        case State::Done:
        case State::Failed:
            break;
    }
}

void ReplyReader::HeadLine(std::string line) {
    if (state_ == State::Trailers) {
        if (line.empty()) state_ = State::Done;
        return;  // trailer fields are not kept
    }
    if (!sawStatusLine_) {
        if (line.empty()) return;  // blank lines before a status line are passed over
        sawStatusLine_ = true;
        reply_.status = ParseStatusCode(line);
        reply_.version = line.substr(0, line.find(' '));
        reply_.statusLine = std::move(line);
        return;
    }
    if (line.empty()) {
        HeadComplete();
        return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !reply_.headers.empty()) {
        // Obsolete line folding: the line continues the previous value.
        std::string& value = reply_.headers.back().value;
        const std::string_view more = ascii::TrimOws(line);
        if (!more.empty()) {
            if (!value.empty()) value += ' ';
            value += more;
        }
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return;  // not a header field: passed over
    Header h;
    h.name = std::string(ascii::TrimOws(std::string_view(line).substr(0, colon)));
    h.value = std::string(ascii::TrimOws(std::string_view(line).substr(colon + 1)));
    reply_.headers.push_back(std::move(h));
}

void ReplyReader::HeadComplete() {
    if (reply_.status == 100) {
        // Interim reply: passed over; the next status line is the one that counts.
        reply_ = Reply{};
        sawStatusLine_ = false;
        headBytes_ = 0;
        return;
    }
    StartBody();
}

void ReplyReader::StartBody() {
    const int s = reply_.status;
    if ((s >= 100 && s <= 199) || s == 204 || s == 304) {
        state_ = State::Done;
        return;
    }
    bool hasTransferEncoding = false;
    std::string_view lastCoding;
    for (const Header& h : reply_.headers) {
        if (!ascii::EqualsNoCase(h.name, "Transfer-Encoding")) continue;
        hasTransferEncoding = true;
        std::string_view list = h.value;
        while (!list.empty()) {
            const auto comma = list.find(',');
            const std::string_view item = ascii::TrimOws(list.substr(0, comma));
            if (!item.empty()) lastCoding = item;
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    if (hasTransferEncoding) {
        state_ =
            ascii::EqualsNoCase(lastCoding, "chunked") ? State::ChunkSize : State::BodyUntilClose;
        return;
    }
    bool haveLength = false;
    std::size_t length = 0;
    for (const Header& h : reply_.headers) {
        if (!ascii::EqualsNoCase(h.name, "Content-Length")) continue;
        std::string_view list = h.value;
        while (true) {
            const auto comma = list.find(',');
            const std::string_view item = ascii::TrimOws(list.substr(0, comma));
            bool valid = !item.empty();
            std::size_t value = 0;
            for (char c : item) {
                if (!ascii::IsDigit(c) ||
                    value > (std::numeric_limits<std::size_t>::max() - 9) / 10) {
                    valid = false;
                    break;
                }
                value = value * 10 + static_cast<std::size_t>(c - '0');
            }
            if (!valid || (haveLength && value != length)) {
                Fail(Error::Malformed,
                     "The reply's Content-Length \"" + h.value + "\" is not valid.");
                return;
            }
            haveLength = true;
            length = value;
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    if (!haveLength) {
        state_ = State::BodyUntilClose;
        return;
    }
    if (length > maxBodyBytes_) {
        Fail(Error::BodyLimit,
             "Reply body limit of " + std::to_string(maxBodyBytes_) + " bytes exceeded.");
        return;
    }
    remaining_ = length;
    state_ = length == 0 ? State::Done : State::BodyLength;
    if (length != 0) reply_.body.reserve(length);
}

void ReplyReader::ChunkSizeLine(std::string_view line) {
    line = ascii::TrimOws(line);
    std::size_t end = 0;
    std::size_t size = 0;
    bool tooBig = false;
    while (end < line.size()) {
        const char c = line[end];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) break;
        if (!tooBig) {
            size = size * 16 + static_cast<std::size_t>(digit);
            if (size > maxBodyBytes_) tooBig = true;
        }
        ++end;
    }
    const std::string_view after = ascii::TrimOws(line.substr(end));
    if (end == 0 || (!after.empty() && after.front() != ';')) {
        Fail(Error::Malformed, "The reply has a chunk size that is not valid.");
        return;
    }
    if (tooBig) {
        Fail(Error::BodyLimit,
             "Reply body limit of " + std::to_string(maxBodyBytes_) + " bytes exceeded.");
        return;
    }
    if (size == 0) {
        state_ = State::Trailers;
        headBytes_ = 0;
        return;
    }
    if (size > maxBodyBytes_ || reply_.body.size() + size > maxBodyBytes_) {
        Fail(Error::BodyLimit,
             "Reply body limit of " + std::to_string(maxBodyBytes_) + " bytes exceeded.");
        return;
    }
    remaining_ = size;
    state_ = State::ChunkData;
}

bool ReplyReader::AppendBody(std::string_view bytes) {
    if (reply_.body.size() + bytes.size() > maxBodyBytes_) {
        Fail(Error::BodyLimit,
             "Reply body limit of " + std::to_string(maxBodyBytes_) + " bytes exceeded.");
        return false;
    }
    reply_.body.append(bytes);
    return true;
}

}  // namespace dyndesk::net
