// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include <string>
#include <vector>

#include "platform/confine/confine.h"

namespace dyndesk::confine {
namespace {

using Names = std::vector<std::string>;

std::string Joined(const Names& names, const char* separator) {
    std::string line;
    for (const std::string& name : names) {
        if (!line.empty()) line += separator;
        line += name;
    }
    return line;
}

// What Landlock covers at each ABI beyond files, the ABI that brings it, and the lack's name.
struct LandlockRight {
    int abi;
    const char* name;
    const char* lack;
};
constexpr LandlockRight kLandlockRights[] = {
    {3, "truncate", "no truncate rule"},
    {4, "TCP ports", "no TCP port rule"},
    {5, "device ioctl", "no device ioctl rule"},
    {6, "scopes", "no scopes"},
};

// "Landlock ABI 7 (files, truncate, TCP ports, device ioctl, scopes)".
std::string LandlockApplied(const Report& r) {
    Names parts{"files"};
    for (const LandlockRight& right : kLandlockRights) {
        if (r.landlockAbi >= right.abi) parts.emplace_back(right.name);
    }
    return "Landlock ABI " + std::to_string(r.landlockAbi) + " (" + Joined(parts, ", ") + ")";
}

// What Landlock left out, or empty when nothing: "Landlock ABI 2: no truncate rule, ...".
std::string LandlockMissing(const Report& r) {
    const std::string offered =
        " (this kernel offers ABI " + std::to_string(r.kernelLandlockAbi) + ")";
    if (r.kernelLandlockAbi == 0) {
        return r.landlockTurnedOff ? "Landlock turned off on this system"
                                   : "Landlock not offered by this kernel";
    }
    if (!r.landlockFiles) return "Landlock not applied" + offered;
    Names parts;
    for (const LandlockRight& right : kLandlockRights) {
        if (r.landlockAbi < right.abi) parts.emplace_back(right.lack);
    }
    if (parts.empty()) return "";
    std::string line = "Landlock ABI " + std::to_string(r.landlockAbi) + ": " + Joined(parts, ", ");
    if (r.landlockAbi < r.kernelLandlockAbi) line += offered;
    return line;
}

// Sorts one restriction into what was applied or what is missing.
void Sort(bool applied, const char* name, const char* lack, Names& done, Names& missing) {
    (applied ? done : missing).emplace_back(applied ? name : lack);
}

}  // namespace

std::string Report::StatusLine() const {
    Names done;
    Names missing;
    Sort(noNewPrivs, "no-new-privs", "no-new-privs not set", done, missing);
    Sort(notDumpable, "not dumpable", "still dumpable", done, missing);
    Sort(fileSizeZero, "file size limit 0", "no file size limit", done, missing);
    Sort(descriptorsClosed, "descriptors closed", "descriptors not all closed", done, missing);
    if (landlockFiles) done.push_back(LandlockApplied(*this));
    if (std::string lack = LandlockMissing(*this); !lack.empty()) missing.push_back(lack);
    Sort(seccomp, "seccomp", "no seccomp filter", done, missing);
    std::string line = "dyndesk network service: confined: ";
    line += done.empty() ? "nothing" : Joined(done, ", ");
    if (!missing.empty()) line += "; missing: " + Joined(missing, "; ");
    if (!failure.empty()) line += "; failed: " + failure;
    return line;
}

}  // namespace dyndesk::confine
