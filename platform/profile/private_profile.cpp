// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/profile/private_profile.h"

#include <algorithm>
#include <vector>

#include "platform/profile/profile_lines.h"
#include "platform/profile/replace_file.h"

namespace dyndesk::platform {
namespace {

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

// Index of the first section header named `section`, or lines.size().
size_t FindSection(const std::vector<ProfileLine>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == ProfileLine::Kind::Section &&
            SameProfileName(lines[i].name, section)) {
            return i;
        }
    }
    return lines.size();
}

}  // namespace

std::string ProfileValueOf(std::string_view content, std::string_view section, std::string_view key,
                           std::string_view fallback) {
    const std::vector<ProfileLine> lines = SplitProfileLines(content);
    for (size_t i = FindSection(lines, section) + 1; i < lines.size(); ++i) {
        if (lines[i].kind == ProfileLine::Kind::Section) break;
        if (lines[i].kind == ProfileLine::Kind::Key && SameProfileName(lines[i].name, key)) {
            return std::string(CutToRoom(Unquoted(lines[i].value)));
        }
    }
    return std::string(CutToRoom(fallback));
}

std::string ProfileWithValue(std::string_view content, std::string_view section,
                             std::string_view key, std::string_view value) {
    const std::string sectionName = OneLine(section);
    const std::string keyName = OneLine(key);
    const std::string keyLine = keyName + "=" + OneLine(value) + "\r\n";
    const std::vector<ProfileLine> lines = SplitProfileLines(content);
    std::string out;

    const size_t header = FindSection(lines, sectionName);
    if (header == lines.size()) {
        out.reserve(content.size() + keyLine.size() + sectionName.size() + 8);
        out.append(content);
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        if (!lines.empty() && lines.back().kind != ProfileLine::Kind::Blank) out += "\r\n";
        out += "[" + sectionName + "]\r\n" + keyLine;
        return out;
    }

    size_t last = header;  // the last line of the section that is neither blank nor a comment
    for (size_t i = header + 1; i < lines.size(); ++i) {
        const ProfileLine& line = lines[i];
        if (line.kind == ProfileLine::Kind::Section) break;
        if (line.kind == ProfileLine::Kind::Key && SameProfileName(line.name, keyName)) {
            out.reserve(content.size() + keyLine.size());
            out.append(content.substr(0, line.begin));
            out.append(keyLine);
            out.append(content.substr(line.next));
            return out;
        }
        if (line.kind != ProfileLine::Kind::Blank && line.kind != ProfileLine::Kind::Comment) {
            last = i;
        }
    }
    const size_t at = lines[last].next;
    out.reserve(content.size() + keyLine.size() + 2);
    out.append(content.substr(0, at));
    if (lines[last].end == lines[last].next) out += "\r\n";  // the file's last line, unended
    out.append(keyLine);
    out.append(content.substr(at));
    return out;
}

std::string ProfileWithValues(std::string_view content, std::string_view section,
                              std::span<const ProfileEntry> entries) {
    std::string out(content);
    for (const ProfileEntry& entry : entries) {
        out = ProfileWithValue(out, section, entry.key, entry.value);
    }
    return out;
}

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view fallback) {
    std::string content;
    if (!ReadWholeFile(path, content)) return std::string(CutToRoom(fallback));
    return ProfileValueOf(content, section, key, fallback);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, const ProfileReplaceHooks& hooks) {
    const ProfileEntry entry{key, value};
    return WriteProfileStrings(path, section, std::span(&entry, 1), hooks);
}

bool WriteProfileStrings(const std::string& path, std::string_view section,
                         std::span<const ProfileEntry> entries, const ProfileReplaceHooks& hooks) {
    if (entries.empty()) return true;  // as no write at all
    std::string target;
    FileState state;
    if (!PrepareReplace(path, target, state)) return false;
    std::string updated = ProfileWithValues(state.content, section, entries);
    if (state.exists && updated == state.content) {
        RemoveStaleReplacements(target);
        return true;
    }
    return ReplaceFile(target, state, updated, hooks.beforeRename);
}

}  // namespace dyndesk::platform
