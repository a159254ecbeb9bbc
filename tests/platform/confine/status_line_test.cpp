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
const std::string kAll = "files, truncate, TCP ports, device ioctl, scopes";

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
    return r;
}

TEST(ConfineStatusLine, NamesEachLevelAppliedAndEachMissing) {
    Report failed = Limited(7);
    failed.seccomp = false;
    failed.failure = "seccomp: loading the filter failed: Invalid argument";
    Report bare;
    Report turnedOff = Limited(0);
    turnedOff.landlockTurnedOff = true;
    const struct {
        const char* name;
        Report report;
        std::string line;
    } cases[] = {
        {"all that ABI 7 has", AtAbi(7, 7),
         kPrefix + kProcess + ", Landlock ABI 7 (" + kAll + "), seccomp"},
        {"a newer kernel used at the newest ABI known", AtAbi(7, 9),
         kPrefix + kProcess + ", Landlock ABI 7 (" + kAll + "), seccomp"},
        {"ABI 6 has all that ABI 7 has", AtAbi(6, 6),
         kPrefix + kProcess + ", Landlock ABI 6 (" + kAll + "), seccomp"},
        {"Debian 12's kernel", AtAbi(2, 2),
         kPrefix + kProcess +
             ", Landlock ABI 2 (files), seccomp; missing: Landlock ABI 2: no truncate rule, "
             "no TCP port rule, no device ioctl rule, no scopes"},
        {"ABI 3", AtAbi(3, 3),
         kPrefix + kProcess +
             ", Landlock ABI 3 (files, truncate), seccomp; missing: Landlock ABI 3: no TCP "
             "port rule, no device ioctl rule, no scopes"},
        {"ABI 4 of a kernel that offers 5", AtAbi(4, 5),
         kPrefix + kProcess +
             ", Landlock ABI 4 (files, truncate, TCP ports), seccomp; missing: Landlock "
             "ABI 4: no device ioctl rule, no scopes (this kernel offers ABI 5)"},
        {"ABI 5", AtAbi(5, 5),
         kPrefix + kProcess +
             ", Landlock ABI 5 (files, truncate, TCP ports, device ioctl), seccomp; missing: "
             "Landlock ABI 5: no scopes"},
        {"ABI 2 of a kernel that offers 7", AtAbi(2, 7),
         kPrefix + kProcess +
             ", Landlock ABI 2 (files), seccomp; missing: Landlock ABI 2: no truncate rule, "
             "no TCP port rule, no device ioctl rule, no scopes (this kernel offers ABI 7)"},
        {"no Landlock in the kernel (ENOSYS)", Limited(0),
         kPrefix + kProcess + ", seccomp; missing: Landlock not offered by this kernel"},
        {"Landlock turned off (EOPNOTSUPP)", turnedOff,
         kPrefix + kProcess + ", seccomp; missing: Landlock turned off on this system"},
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
