// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/profile/private_profile.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/profile/profile_lines.h"
#include "platform/profile/replace_file.h"
#include "platform/text/ascii.h"

namespace dyndesk::platform {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// A name or value as it goes into the file: each CR and each LF becomes a blank.
std::string OneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string_view CutToRoom(std::string_view value) {
    return value.substr(0, std::min(value.size(), kProfileValueRoom - 1));
}

// One key that an edit sets: its line, and where the line goes. Keys that name the same key
// (SameProfileName) share the place of the first of them and the line of the last.
struct KeyEdit {
    std::string name;
    std::string line;      // "name=value" CR LF; of the last entry that names this key
    size_t first = 0;      // index of the first edit that names this key
    size_t begin = kNone;  // the key's line in the section, when it is there
    size_t next = kNone;
};

std::vector<KeyEdit> KeyEditsOf(std::span<const ProfileEntry> entries) {
    std::vector<KeyEdit> edits(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        edits[i].name = OneLine(entries[i].key);
        edits[i].first = i;
        for (size_t j = 0; j < i; ++j) {
            if (edits[j].first == j && SameProfileName(edits[j].name, edits[i].name)) {
                edits[i].first = j;
                break;
            }
        }
        edits[edits[i].first].line = edits[i].name + "=" + OneLine(entries[i].value) + "\r\n";
    }
    return edits;
}

// What one pass over a content learns for an edit of one section.
struct SectionScan {
    bool found = false;
    size_t insertAt = 0;          // after the section's last line that is neither blank nor comment
    size_t insertAfter = 0;       // that line's first byte
    bool insertEnded = true;      // whether that line has its line end
    bool lastLineFilled = false;  // the content's last line is not blank
};

SectionScan ScanForEdit(std::string_view content, std::string_view sectionName,
                        std::vector<KeyEdit>& edits) {
    SectionScan scan;
    ProfileLineCursor cursor(content);
    ProfileLine line;
    while (cursor.Next(line)) {
        scan.lastLineFilled = line.kind != ProfileLine::Kind::Blank;
        if (!scan.found) {
            if (line.kind == ProfileLine::Kind::Section &&
                SameProfileName(line.name, sectionName)) {
                scan.found = true;
                scan.insertAt = line.next;
                scan.insertAfter = line.begin;
                scan.insertEnded = line.end != line.next;
            }
            continue;
        }
        if (line.kind == ProfileLine::Kind::Section) break;
        if (line.kind == ProfileLine::Kind::Key) {
            for (size_t i = 0; i < edits.size(); ++i) {
                KeyEdit& edit = edits[i];
                if (edit.first == i && edit.begin == kNone &&
                    SameProfileName(line.name, edit.name)) {
                    edit.begin = line.begin;
                    edit.next = line.next;
                    break;
                }
            }
        }
        if (line.kind != ProfileLine::Kind::Blank && line.kind != ProfileLine::Kind::Comment) {
            scan.insertAt = line.next;
            scan.insertAfter = line.begin;
            scan.insertEnded = line.end != line.next;
        }
    }
    return scan;
}

// Sets every entry in one pass over the content. The same bytes as one ProfileWithValue per
// entry when each written line reads back under its own name (EditsReadBack), and always for a
// single entry.
std::string EditOnce(std::string_view content, std::string_view section,
                     std::span<const ProfileEntry> entries) {
    const std::string sectionName = OneLine(section);
    std::vector<KeyEdit> edits = KeyEditsOf(entries);
    const SectionScan scan = ScanForEdit(content, sectionName, edits);

    std::string added;  // the lines of the keys that the section lacks, in order
    for (size_t i = 0; i < edits.size(); ++i) {
        if (edits[i].first == i && edits[i].begin == kNone) added += edits[i].line;
    }
    std::string out;
    out.reserve(content.size() + added.size() + sectionName.size() + 8);
    if (!scan.found) {
        out.append(content);
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        if (scan.lastLineFilled) out += "\r\n";
        out += "[" + sectionName + "]\r\n" + added;
        return out;
    }
    // The replaced lines in the order of the content; the added ones after the last key line of
    // the section, so after every replaced line.
    std::vector<const KeyEdit*> replaced;
    for (const KeyEdit& edit : edits) {
        if (edit.begin != kNone) replaced.push_back(&edit);
    }
    std::sort(replaced.begin(), replaced.end(),
              [](const KeyEdit* a, const KeyEdit* b) { return a->begin < b->begin; });
    size_t at = 0;
    bool endAdded = scan.insertEnded;  // a replaced line brings its own line end
    for (const KeyEdit* edit : replaced) {
        if (edit->begin == scan.insertAfter) endAdded = true;
        out.append(content.substr(at, edit->begin - at));
        out.append(edit->line);
        at = edit->next;
    }
    if (!added.empty()) {
        out.append(content.substr(at, scan.insertAt - at));
        at = scan.insertAt;
        if (!endAdded) out += "\r\n";  // the file's last line, unended
        out.append(added);
    }
    out.append(content.substr(at));
    return out;
}

// Whether every written line reads back under its own name, so that the edits of several entries
// do not change what the next one finds: a section name without "]", key names without "=" that
// do not begin a comment or a section.
bool EditsReadBack(std::string_view section, std::span<const ProfileEntry> entries) {
    if (section.find(']') != std::string_view::npos) return false;
    return std::all_of(entries.begin(), entries.end(), [](const ProfileEntry& entry) {
        const std::string name = OneLine(entry.key);
        const std::string_view trimmed = text::TrimBlanksAndTabs(name);
        return name.find('=') == std::string::npos &&
               (trimmed.empty() || (trimmed.front() != ';' && trimmed.front() != '['));
    });
}

}  // namespace

std::string ProfileValueOf(std::string_view content, std::string_view section, std::string_view key,
                           std::string_view fallback) {
    return ProfileValuesOf(content, section, std::span(&key, 1), fallback).front();
}

std::vector<std::string> ProfileValuesOf(std::string_view content, std::string_view section,
                                         std::span<const std::string_view> keys,
                                         std::string_view fallback) {
    std::vector<std::optional<std::string_view>> found(keys.size());
    ProfileLineCursor cursor(content);
    ProfileLine line;
    bool inSection = false;  // in the first section of that name: the one that counts
    while (cursor.Next(line)) {
        if (line.kind == ProfileLine::Kind::Section) {
            if (inSection) break;
            inSection = SameProfileName(line.name, section);
        } else if (inSection && line.kind == ProfileLine::Kind::Key) {
            for (size_t i = 0; i < keys.size(); ++i) {
                if (!found[i] && SameProfileName(line.name, keys[i])) found[i] = line.value;
            }
        }
    }
    std::vector<std::string> values;
    values.reserve(keys.size());
    for (const std::optional<std::string_view>& value : found) {
        values.emplace_back(value ? CutToRoom(Unquoted(*value)) : CutToRoom(fallback));
    }
    return values;
}

std::string ProfileValueReadBack(std::string_view value) {
    const std::string line = OneLine(value);
    return std::string(CutToRoom(Unquoted(text::TrimBlanksAndTabs(line))));
}

std::string ProfileWithValue(std::string_view content, std::string_view section,
                             std::string_view key, std::string_view value) {
    const ProfileEntry entry{key, value};
    return EditOnce(content, section, std::span(&entry, 1));
}

std::string ProfileWithValues(std::string_view content, std::string_view section,
                              std::span<const ProfileEntry> entries) {
    if (EditsReadBack(section, entries)) return EditOnce(content, section, entries);
    std::string out(content);
    for (const ProfileEntry& entry : entries) out = EditOnce(out, section, std::span(&entry, 1));
    return out;
}

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view fallback) {
    return ReadProfileStrings(path, section, std::span(&key, 1), fallback).front();
}

std::vector<std::string> ReadProfileStrings(const std::string& path, std::string_view section,
                                            std::span<const std::string_view> keys,
                                            std::string_view fallback) {
    std::string content;
    if (!ReadWholeFile(path, content)) content.clear();
    return ProfileValuesOf(content, section, keys, fallback);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, const ProfileReplaceHooks& hooks) {
    const ProfileEntry entry{key, value};
    return WriteProfileStrings(path, section, std::span(&entry, 1), hooks);
}

bool WriteProfileStrings(const std::string& path, std::string_view section,
                         std::span<const ProfileEntry> entries, const ProfileReplaceHooks& hooks) {
    const ProfileSectionEntries one{section, entries};
    return WriteProfileSections(path, std::span(&one, 1), hooks);
}

bool WriteProfileSections(const std::string& path, std::span<const ProfileSectionEntries> sections,
                          const ProfileReplaceHooks& hooks) {
    if (std::all_of(sections.begin(), sections.end(),
                    [](const ProfileSectionEntries& s) { return s.entries.empty(); })) {
        return true;  // as no write at all
    }
    FileState state;
    if (!PrepareReplace(path, state)) return false;
    std::string updated = state.content;
    for (const ProfileSectionEntries& edit : sections) {
        updated = ProfileWithValues(updated, edit.section, edit.entries);
    }
    if (state.exists && updated == state.content) {
        RemoveStaleReplacements(path);
        return true;
    }
    return ReplaceFile(path, state, updated, hooks);
}

}  // namespace dyndesk::platform
