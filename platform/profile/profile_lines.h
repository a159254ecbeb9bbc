// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <cstddef>
#include <string_view>

namespace dyndesk::platform {

// One line of a private-profile file, as the reader sees it. Offsets are into the file's content.
struct ProfileLine {
    enum class Kind { Blank, Comment, Section, Key, Other };
    size_t begin = 0;  // first byte of the line
    size_t end = 0;    // first byte of its line end (CR LF or LF), or of the file's end
    size_t next = 0;   // first byte after its line end
    Kind kind = Kind::Other;
    std::string_view name;   // a section's or a key's name, blanks around it removed
    std::string_view value;  // a key's value, blanks around it removed, quotes kept
};

// The lines of a file's content, one at a time and in order, in time linear in the content and
// with nothing kept but the position: a damaged file of millions of lines costs no more memory
// than an empty one. A UTF-8 byte order mark at the start does not count as part of the first
// line's text.
class ProfileLineCursor {
  public:
    explicit ProfileLineCursor(std::string_view content) : content_(content) {}

    // The next line into `line`; false once the content has no more.
    bool Next(ProfileLine& line);

  private:
    std::string_view content_;
    size_t pos_ = 0;
};

// Whether two names are the same when the case of Windows-1252 letters is ignored and blanks
// around them are removed.
bool SameProfileName(std::string_view a, std::string_view b);

}  // namespace dyndesk::platform
