// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/profile/replace_file.h"

namespace dyndesk::platform {

// The private-profile (INI) file: read one key, write one key. Names and values are 8-bit bytes
// (the caller converts to and from its code page); the file is kept byte for byte apart from the
// line that a write sets.
//
// Reading: a line ends with CR LF or with a lone LF. Section and key names are compared without
// regard to case; blanks (spaces and tabs) around names and values are ignored; the first
// matching section wins, and in it the first matching key; a value between matching double
// quotes loses them; a line whose first non-blank character is ";" is a comment; a line with
// neither "[" first nor "=" is ignored, and so are keys before the first section. A UTF-8 byte
// order mark at the start of the file is ignored (and kept).
//
// Writing: the key's line is replaced by "key=value" in place, a missing key is added after the
// last line of its section that is neither blank nor a comment, and a missing section is added at
// the end of the file after an empty line. Written lines end with CR LF; names and values are
// written as given, except that each CR and each LF in them is written as a blank, so that no
// write can add a line to the file.

// Room for a value read, the terminating null included: a value gives at most 2047 bytes.
inline constexpr std::size_t kProfileValueRoom = 2048;

// The value of `key` in `section` of a file's content, or `fallback` when the section or the key
// is absent; cut to its first kProfileValueRoom - 1 bytes.
std::string ProfileValueOf(std::string_view content, std::string_view section, std::string_view key,
                           std::string_view fallback);

// The values of `keys` in `section`, in the order of `keys`, each as ProfileValueOf gives it, from
// one pass over the content: linear in its size, whatever its lines.
std::vector<std::string> ProfileValuesOf(std::string_view content, std::string_view section,
                                         std::span<const std::string_view> keys,
                                         std::string_view fallback);

// What a read gives back for a value once it is written: one line, without the blanks around it
// or a pair of quotes around it, cut to kProfileValueRoom - 1 bytes.
std::string ProfileValueReadBack(std::string_view value);

// The content after setting `key` in `section` to `value`.
std::string ProfileWithValue(std::string_view content, std::string_view section,
                             std::string_view key, std::string_view value);

// One key of a section and the value to give it.
struct ProfileEntry {
    std::string_view key;
    std::string_view value;
};

// The content after setting each key of `entries` in `section`, in order: the same bytes as
// ProfileWithValue applied once per entry, from one pass over the content when every name is of
// a kind that reads back as written (the program's own are).
std::string ProfileWithValues(std::string_view content, std::string_view section,
                              std::span<const ProfileEntry> entries);

// The value of `key` in `section` of the file at `path`; `fallback` when the file cannot be read
// or is refused (trusted_file.h: a link, not a regular file, another account's, or in a folder
// that others can write).
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view fallback);

// The values of `keys` in `section` of the file at `path`, from one read and one pass over it;
// each `fallback` when the file cannot be read or is refused.
std::vector<std::string> ReadProfileStrings(const std::string& path, std::string_view section,
                                            std::span<const std::string_view> keys,
                                            std::string_view fallback);

// Sets one key of the file at `path`, creating the file (mode 0600), the section or the key when
// missing. The new content goes to a temporary file in the same folder, is flushed to disk and is
// renamed over the old file, whose permission bits it keeps except the write bits of group and
// others: the file is never left cut. Returns false, and leaves the file as it was, when the
// write is refused: a missing folder, a folder that may not be written, a directory, a symbolic
// link or other non-regular file at `path`, a file that may not be read or written, a file that
// has no write permission bit at all (refused whoever the user is), and every file that
// trusted_file.h refuses (another account's file, a folder that others can write).
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, const ProfileReplaceHooks& hooks = {});

// Sets several keys of one section in a single replacement of the file, so that the file holds
// either none or all of them: the same bytes as one WriteProfileString per entry, in order, would
// leave, and refused in the same cases, before anything is written.
bool WriteProfileStrings(const std::string& path, std::string_view section,
                         std::span<const ProfileEntry> entries,
                         const ProfileReplaceHooks& hooks = {});

// The keys to set in one section.
struct ProfileSectionEntries {
    std::string_view section;
    std::span<const ProfileEntry> entries;
};

// Sets the keys of several sections in a single replacement of the file: the same bytes as one
// WriteProfileStrings per section, in order, would leave, and refused in the same cases.
bool WriteProfileSections(const std::string& path, std::span<const ProfileSectionEntries> sections,
                          const ProfileReplaceHooks& hooks = {});

// The settings-file object: bound to a path, touching no file until asked; every read or write
// goes straight to the file. Nothing is held between calls, so releasing it has nothing to flush.
class ProfileFile {
  public:
    explicit ProfileFile(std::string path) : path_(std::move(path)) {}
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    const std::string& Path() const { return path_; }
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const {
        return ReadProfileString(path_, section, key, fallback);
    }
    std::vector<std::string> ReadStrings(std::string_view section,
                                         std::span<const std::string_view> keys,
                                         std::string_view fallback) const {
        return ReadProfileStrings(path_, section, keys, fallback);
    }
    bool WriteString(std::string_view section, std::string_view key, std::string_view value) const {
        return WriteProfileString(path_, section, key, value);
    }
    bool WriteStrings(std::string_view section, std::span<const ProfileEntry> entries,
                      const ProfileReplaceHooks& hooks = {}) const {
        return WriteProfileStrings(path_, section, entries, hooks);
    }
    bool WriteSections(std::span<const ProfileSectionEntries> sections,
                       const ProfileReplaceHooks& hooks = {}) const {
        return WriteProfileSections(path_, sections, hooks);
    }

  private:
    std::string path_;
};

}  // namespace dyndesk::platform
