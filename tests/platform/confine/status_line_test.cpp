// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

// The one line the network service writes on standard error: each level applied, then each
// one missing, in plain words.
#include <gtest/gtest.h>

#include <string>

#include "platform/confine/confine.h"

namespace dyndesk::confine {
namespace {

const std::string kPrefix = "dyndesk network service: confined: ";
const std::string kProcess = "no-new-privs, not dumpable, file size limit 0, descriptors closed";

// Everything but Landlock applied, the kernel offering `kernelAbi`.
Report Limited(int kernelAbi) {
    Report r;
    r.noNewPrivs = r.notDumpable = r.fileSizeZero = r.descriptorsClosed = r.seccomp = true;
    r.kernelLandlockAbi = kernelAbi;
    return r;
}

// Landlock applied at `abi`, with the rights that ABI has.
Report AtAbi(int abi, int kernelAbi) {
    Report r = Limited(kernelAbi);
    r.landlockAbi = abi;
    r.landlockFiles = true;
    r.landlockTruncate = abi >= 3;
    r.landlockNoBind = abi >= 4;
    r.landlockScopes = abi >= 6;
    return r;
}

TEST(ConfineStatusLine, NamesEachLevelAppliedAndEachMissing) {
    Report failed = Limited(7);
    failed.seccomp = false;
    failed.failure = "seccomp: loading the filter failed: Invalid argument";
    Report bare;
    const struct {
        const char* name;
        Report report;
        std::string line;
    } cases[] = {
        {"all that ABI 7 has", AtAbi(7, 7),
         kPrefix + kProcess + ", Landlock ABI 7 (files, truncate, no TCP bind, scopes), seccomp"},
        {"a newer kernel used at the newest ABI known", AtAbi(7, 9),
         kPrefix + kProcess + ", Landlock ABI 7 (files, truncate, no TCP bind, scopes), seccomp"},
        {"Debian 12's kernel", AtAbi(2, 2),
         kPrefix + kProcess +
             ", Landlock ABI 2 (files), seccomp; missing: Landlock ABI 2: no truncate rule, "
             "no TCP bind rule, no scopes"},
        {"ABI 4 of a kernel that offers 5", AtAbi(4, 5),
         kPrefix + kProcess +
             ", Landlock ABI 4 (files, truncate, no TCP bind), seccomp; missing: Landlock "
             "ABI 4: no scopes (this kernel offers ABI 5)"},
        {"ABI 2 of a kernel that offers 7", AtAbi(2, 7),
         kPrefix + kProcess +
             ", Landlock ABI 2 (files), seccomp; missing: Landlock ABI 2: no truncate rule, "
             "no TCP bind rule, no scopes (this kernel offers ABI 7)"},
        {"no Landlock in the kernel", Limited(0),
         kPrefix + kProcess + ", seccomp; missing: Landlock not offered by this kernel"},
        {"Landlock not applied", Limited(7),
         kPrefix + kProcess +
             ", seccomp; missing: Landlock not applied (this kernel offers ABI 7)"},
        {"a failure, told after what is missing", failed,
         kPrefix + kProcess +
             "; missing: Landlock not applied (this kernel offers ABI 7); no seccomp filter; "
             "failed: seccomp: loading the filter failed: Invalid argument"},
        {"nothing applied", bare,
         kPrefix + "nothing; missing: no-new-privs not set; still dumpable; no file size "
                   "limit; descriptors not all closed; Landlock not offered by this kernel; "
                   "no seccomp filter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.report.StatusLine(), c.line);
    }
}

}  // namespace
}  // namespace dyndesk::confine
