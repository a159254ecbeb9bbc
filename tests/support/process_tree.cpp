// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/process_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/posix/unique_fd.h"

namespace dyndesk::testsupport {
namespace {

// The fields of /proc/PID/stat after the command name, which may hold blanks and parentheses.
std::optional<std::string> StatAfterName(pid_t pid) {
    // Reads the single line of /proc/PID/stat; when the process is gone the stream fails and
    // getline yields nothing.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name sits in parentheses and may itself hold ')', so the last ')' is taken: for
    // "42 (a) b) S 1 ..." this is the one before " S", and the result "S 1 ..." starts at the
    // state field.
    const std::size_t close = line.rfind(')');
    // A line that ends at ')' has nothing after it, and substr past the end would throw, so it
    // gives nothing instead.
    if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
    return line.substr(close + 2);
}

}  // namespace

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    // With the error_code overload, a /proc that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only entries whose name starts with a digit are processes; "self", "sys" and the like
        // are passed over.
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const std::optional<std::string> rest = StatAfterName(pid);
        // A process that ended between the listing and the read has no stat and is left out.
        if (!rest) continue;
        std::istringstream fields(*rest);
        char state = 0;
        pid_t ppid = 0;
        // The first two fields after the name are state and parent, e.g. "Z 1234 ...", so a zombie
        // child of 1234 is still listed.
        if (fields >> state >> ppid && ppid == parent) children.push_back(pid);
    }
    return children;
}

std::vector<pid_t> DescendantsOf(pid_t root) {
    // Breadth-first: `all` grows while it is walked, so an index is used, as push_back would
    // invalidate iterators. For 10 → 11 → 12, `all` starts as {11}, i=0 appends 12, i=1 finds
    // none, and the result is {11, 12}.
    std::vector<pid_t> all = ChildrenOf(root);
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (pid_t child : ChildrenOf(all[i])) all.push_back(child);
    }
    return all;
}

std::optional<char> ProcessState(pid_t pid) {
    const std::optional<std::string> rest = StatAfterName(pid);
    if (!rest || rest->empty()) return std::nullopt;
    return rest->front();
}

std::optional<std::string> StatusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // Matching "name:" and not the bare name keeps "Seccomp" from matching the line
        // "Seccomp_filters:".
        if (!line.starts_with(name + ":")) continue;
        // E.g. "NoNewPrivs:\t1" leaves "\t1", trimmed below to "1".
        std::string value = line.substr(name.size() + 1);
        const std::size_t first = value.find_first_not_of(" \t");
        const std::size_t last = value.find_last_not_of(" \t");
        // A field with only blanks after the colon gives an empty string, not nothing.
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return std::nullopt;
}

std::optional<long long> StatNumber(pid_t pid, int field) {
    const std::optional<std::string> rest = StatAfterName(pid);
    // The text starts at field 3, so fields 1 and 2 (pid and name) cannot be asked for.
    if (!rest || field < 3) return std::nullopt;
    std::istringstream fields(*rest);
    std::string value;
    // Reads fields 3 through `field` and keeps the last: for 6 it reads the state, ppid, pgrp and
    // then the session.
    for (int at = 3; at <= field; ++at) {
        if (!(fields >> value)) return std::nullopt;
    }
    // Field 3 is the state letter, which is not a number.
    if (field == 3) return std::nullopt;  // the state letter
    return std::stoll(value);
}

namespace {

// 256 MiB, the largest mapping read whole into a buffer.
constexpr std::uint64_t kLargestMapping = std::uint64_t{256} * 1024 * 1024;

// Adds to `found` each secret in the mapping [start, end) of `mem`.
void ScanMapping(int mem, std::uint64_t start, std::uint64_t end,
                 const std::vector<std::string>& secrets, std::set<std::string>& found) {
    std::string bytes(static_cast<std::size_t>(end - start), '\0');
    // /proc/PID/mem is addressed by virtual address, so the mapping's start is the file offset; a
    // mapping that cannot be read gives an error and is skipped.
    const ssize_t got = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(start));
    if (got <= 0) return;
    // A short read shrinks the buffer, so the zeroes it was filled with are not searched.
    bytes.resize(static_cast<std::size_t>(got));
    for (const std::string& secret : secrets) {
        // The set holds each secret once, however many mappings contain it.
        if (bytes.find(secret) != std::string::npos) found.insert(secret);
    }
}

}  // namespace

std::optional<std::vector<std::string>> SecretsInMemory(pid_t pid,
                                                        const std::vector<std::string>& secrets) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream maps(proc + "/maps");
    const platform::UniqueFd mem(::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC));
    // Both must open; nothing is returned here rather than an empty list, so "none found" stays
    // apart from "could not look".
    if (!maps || mem.get() < 0) return std::nullopt;
    std::set<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        std::uint64_t start = 0, end = 0;
        char perms[5] = {};
        // A maps line reads "start-end perms ...", e.g. "7f00-7f10 r-xp ..." gives 0x7f00, 0x7f10
        // and "r-xp"; lines of another form are skipped.
        if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %4s", &start, &end, perms) != 3)
            continue;
        // Unreadable mappings, and those over kLargestMapping, are not searched, so a secret held
        // only there is not reported.
        if (perms[0] != 'r' || end - start > kLargestMapping) continue;
        ScanMapping(mem.get(), start, end, secrets, found);
    }
    // Comes out in the set's sorted order, not in the order of `secrets`.
    return std::vector<std::string>(found.begin(), found.end());
}

}  // namespace dyndesk::testsupport
