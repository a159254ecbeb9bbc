// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/profile/profile_lines.h"

#include "platform/text/ascii.h"

namespace dyndesk::platform {
namespace {

// The lower-case form of a Windows-1252 letter; any other byte unchanged.
unsigned char Folded(unsigned char c) {
    // ASCII upper-case letters sit 32 below their lower-case forms, e.g. 'Q' folds to 'q'.
    if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
    // Upper-case letters in 0xC0–0xDE fold to 0x20 above, e.g. 0xC9 to 0xE9; 0xD7 is left out of
    // the range, so it stays unchanged.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    switch (c) {
        case 0x8A:  // S caron
        case 0x8C:  // OE
        case 0x8E:  // Z caron
            // These three fold to 0x10 above, e.g. 0x8A to 0x9A.
            return c + 0x10;
        case 0x9F:  // Y diaeresis
            return 0xFF;
        default:
            return c;
    }
}

void Classify(ProfileLine& line, std::string_view text) {
    const std::string_view t = text::TrimBlanksAndTabs(text);
    if (t.empty()) {
        line.kind = ProfileLine::Kind::Blank;
    } else if (t.front() == ';') {
        line.kind = ProfileLine::Kind::Comment;
    } else if (t.front() == '[') {
        line.kind = ProfileLine::Kind::Section;
        // Without a ']' the name runs to the line's end; with one, anything after it is ignored,
        // e.g. "[ab]x" gives close 3 and the name "ab".
        const size_t close = t.find(']', 1);
        line.name = text::TrimBlanksAndTabs(
            t.substr(1, close == std::string_view::npos ? close : close - 1));
    } else if (const size_t eq = t.find('='); eq != std::string_view::npos) {
        line.kind = ProfileLine::Kind::Key;
        line.name = text::TrimBlanksAndTabs(t.substr(0, eq));
        line.value = text::TrimBlanksAndTabs(t.substr(eq + 1));
    } else {
        line.kind = ProfileLine::Kind::Other;
    }
}

}  // namespace

bool ProfileLineCursor::Next(ProfileLine& line) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (pos_ >= content_.size()) return false;
    // Clears name and value so that nothing from the previous line survives in a blank or comment
    // line.
    line = ProfileLine{};
    line.begin = pos_;
    const size_t lf = content_.find('\n', pos_);
    if (lf == std::string_view::npos) {
        line.end = line.next = content_.size();
    } else {
        line.next = lf + 1;
        // Only a CR right before the LF is dropped; lf > pos_ keeps an empty line from reading the
        // byte before it.
        line.end = (lf > pos_ && content_[lf - 1] == '\r') ? lf - 1 : lf;
    }
    size_t textBegin = line.begin;
    // The byte order mark is skipped only at offset 0 and only when it lies within the first
    // line's text.
    if (pos_ == 0 && content_.substr(0, line.end).starts_with(kByteOrderMark)) {
        textBegin += kByteOrderMark.size();
    }
    Classify(line, content_.substr(textBegin, line.end - textBegin));
    pos_ = line.next;
    return true;
}

bool SameProfileName(std::string_view a, std::string_view b) {
    a = text::TrimBlanksAndTabs(a);
    b = text::TrimBlanksAndTabs(b);
    // Folding maps each byte to one byte, so names of different lengths can never match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Folded(static_cast<unsigned char>(a[i])) != Folded(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace dyndesk::platform
