// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/support/process_tree.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dyndesk::testsupport {
namespace {

// The fields of /proc/PID/stat after the command name, which may hold blanks and parentheses.
std::optional<std::string> StatAfterName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
    return line.substr(close + 2);
}

}  // namespace

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const std::optional<std::string> rest = StatAfterName(pid);
        if (!rest) continue;
        std::istringstream fields(*rest);
        char state = 0;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) children.push_back(pid);
    }
    return children;
}

std::vector<pid_t> DescendantsOf(pid_t root) {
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
        if (!line.starts_with(name + ":")) continue;
        std::string value = line.substr(name.size() + 1);
        const std::size_t first = value.find_first_not_of(" \t");
        const std::size_t last = value.find_last_not_of(" \t");
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return std::nullopt;
}

}  // namespace dyndesk::testsupport
