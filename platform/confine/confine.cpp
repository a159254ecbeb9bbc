// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/confine/confine.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "platform/confine/descriptors.h"
#include "platform/confine/landlock.h"
#include "platform/confine/prepared.h"
#include "platform/confine/readable_paths.h"
#include "platform/confine/seccomp_rules.h"
#include "platform/posix/fd_io.h"

namespace dyndesk::confine {
namespace {

void NoteFailure(Report& report, const std::string& failure) {
    if (failure.empty()) return;
    if (!report.failure.empty()) report.failure += "; ";
    report.failure += failure;
}

void LimitPrivileges(Report& report) {
    report.noNewPrivs = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    if (!report.noNewPrivs) NoteFailure(report, "PR_SET_NO_NEW_PRIVS refused");
    report.notDumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    if (!report.notDumpable) NoteFailure(report, "PR_SET_DUMPABLE refused");
}

void LimitFileSize(Report& report) {
    const rlimit none{0, 0};
    // Named by its own process id: the service's filter refuses a limit set for anyone else.
    report.fileSizeZero = ::prlimit(::getpid(), RLIMIT_FSIZE, &none, nullptr) == 0;
    if (!report.fileSizeZero) NoteFailure(report, "RLIMIT_FSIZE refused");
}

// The status line on standard error, ignoring the outcome: nothing else may be done about it.
void WriteStatusLine(const Report& report) {
    platform::WriteAll(STDERR_FILENO, report.StatusLine() + "\n");
}

// The policy's prepared ruleset and filters when they were made for its fields; null otherwise.
const Prepared* PreparedFor(const Policy& policy) {
    const Prepared* p = policy.prepared;
    return p && p->For(policy.landlockAbiCeiling, policy.killUnlisted) ? p : nullptr;
}

void RestrictFiles(const Policy& policy, const Prepared* prepared, Report& report) {
    const LandlockOffer offer = KernelLandlockOffer();
    report.kernelLandlockAbi = offer.abi;
    report.landlockTurnedOff = offer.turnedOff;
    const int abi = LandlockAbiToUse(offer.abi, policy.landlockAbiCeiling);
    if (abi == 0) return;
    std::string error;
    const int ruleset = prepared && prepared->landlockAbi == abi ? prepared->fileRuleset.get() : -1;
    const bool restricted =
        ruleset >= 0 ? RestrictWithRuleset(abi, ruleset, policy.connectPorts, error)
                     : RestrictWithLandlock(abi, ReadablePaths(), policy.connectPorts, error);
    if (!restricted) {
        NoteFailure(report, error);
        return;
    }
    report.landlockAbi = abi;
    report.landlockFiles = true;
}

// The filters of that process: the spawner's refusals; the service's refusals, which name its
// own process id for the calls it may make on itself alone, and then its allow-list (those that
// `built` holds, when given).
bool LoadFilter(Process process, bool killUnlisted, const ServiceFilters* built,
                std::string& error) {
    if (process == Process::Spawner) return LoadRefusals(SpawnerRefusals(), error);
    if (built && built->Fit(::getpid())) return built->Load(::getpid(), error);
    const std::vector<Rule> refusals = ServiceRefusals(::getpid());
    return LoadRefusals(refusals, error) &&
           LoadAllowList(refusals, ServiceAllowedCalls(), killUnlisted, error);
}

}  // namespace

Report Apply(const Policy& policy) {
    Report report;
    // Standard error may be a file: with the size limit a write to it would raise SIGXFSZ.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    const Prepared* prepared = PreparedFor(policy);
    const int ruleset = prepared ? prepared->fileRuleset.get() : -1;
    report.descriptorsClosed = KeepOnlyChannel(policy.channelFd, policy.keepStderr, error, ruleset);
    NoteFailure(report, error);
    LimitPrivileges(report);
    RestrictFiles(policy, prepared, report);
    if (ruleset >= 0) ::close(ruleset);  // this process's copy; the parent keeps its own
    error.clear();
    const ServiceFilters* filters = prepared && prepared->filters ? &*prepared->filters : nullptr;
    report.seccomp = LoadFilter(policy.process, policy.killUnlisted, filters, error);
    NoteFailure(report, error);
    // The line goes out before the size limit, which would keep it from a standard error that
    // is a regular file (a desktop session's log). Lowering a limit does not fail in practice;
    // if it does, nothing holds the second line back.
    Report announced = report;
    announced.fileSizeZero = true;
    if (policy.keepStderr) WriteStatusLine(announced);
    LimitFileSize(report);
    if (policy.keepStderr && !report.fileSizeZero) WriteStatusLine(report);
    return report;
}

bool ConfineForker(std::string& error) {
    Report report;
    LimitPrivileges(report);
    error = report.failure;
    std::string filterError;
    if (!LoadFilter(Process::Spawner, false, nullptr, filterError)) {
        if (!error.empty()) error += "; ";
        error += filterError;
        return false;
    }
    return error.empty();
}

}  // namespace dyndesk::confine
