// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "platform/protect/key_creation.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/posix/fd_io.h"
#include "platform/posix/path_parts.h"
#include "platform/posix/scratch_file.h"
#include "platform/posix/unique_fd.h"

namespace dyndesk::platform {
namespace {

// Errors of a file system that has no hard links (vfat, some network shares).
bool LinksRefused(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// Errors of a file system or kernel that cannot rename without replacing.
bool NoReplaceRefused(int error) {
    return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// Errors of a file system that has no locks.
bool LocksRefused(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

bool WriteKey(int fd, const SealKey& key, const WriteStepHook& hook) {
    const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), SealKey::kSize);
    if (StepRefused(hook, WriteStep::WriteData) || !WriteAll(fd, bytes) ||
        ::fchmod(fd, 0600) != 0) {
        return false;
    }
    return !StepRefused(hook, WriteStep::SyncData) && ::fsync(fd) == 0;
}

// What became of a complete key put in place.
enum class Placement {
    Placed,   // the key file's name holds it
    Taken,    // another file holds the name
    Refused,  // the file system has neither hard links nor renames that never replace
    Failed,
};

Placement PlacementAfter(int error) {
    return error == EEXIST ? Placement::Taken : Placement::Failed;
}

// Puts the complete key of `temp` at `keyFile` without replacing a file there. A key renamed into
// place keeps the temporary file's lock until `temp` goes.
Placement PlaceKey(ScratchFile& temp, const std::string& keyFile, const WriteStepHook& hook) {
    if (!StepRefused(hook, WriteStep::Link) && ::link(temp.path().c_str(), keyFile.c_str()) == 0) {
        return Placement::Placed;
    }
    if (!LinksRefused(errno)) return PlacementAfter(errno);
    if (StepRefused(hook, WriteStep::RenameNoReplace) ||
        ::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, keyFile.c_str(), RENAME_NOREPLACE) !=
            0) {
        return NoReplaceRefused(errno) ? Placement::Refused : PlacementAfter(errno);
    }
    temp.Keep();
    return Placement::Placed;
}

bool LockWhileWritten(int fd, const WriteStepHook& hook) {
    if (StepRefused(hook, WriteStep::LockInPlace)) return false;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return LocksRefused(errno);  // nothing can be locked there, by readers either
    }
    return true;
}

// Creates the key file itself with O_EXCL, still never replacing one, and holds it locked until
// it is written and flushed. A reader that took the still empty file for a damaged one and set it
// aside before the lock leaves the name to another file: `taken` then says to read again.
SealStatus CreateKeyInPlace(const std::string& keyFile, const SealKey& key,
                            const WriteStepHook& hook, bool& taken) {
    UniqueFd fd;
    if (!StepRefused(hook, WriteStep::CreateInPlace)) {
        fd = UniqueFd(
            ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (fd.get() < 0) {
        taken = errno == EEXIST;
        return SealStatus::KeyUnavailable;
    }
    const bool written = LockWhileWritten(fd.get(), hook) && WriteKey(fd.get(), key, hook);
    const bool named = NameHoldsFile(keyFile, fd.get());
    if (written && named && fd.Close()) return SealStatus::Ok;
    if (named) ::unlink(keyFile.c_str());  // still locked: no reader takes it meanwhile
    taken = !named;
    return SealStatus::KeyUnavailable;
}

}  // namespace

std::string KeyScratchPrefix(const std::string& keyFile) {
    return BaseNameOf(keyFile) + ".";
}

SealStatus CreateKey(const std::string& keyFile, SealKey& key, const KeyCreationHooks& hooks,
                     bool& taken) {
    taken = false;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(SealKey::kSize)) != 1) {
        return SealStatus::CipherFailed;
    }
    if (StepRefused(hooks.beforeStep, WriteStep::CreateTemporary))
        return SealStatus::KeyUnavailable;
    std::optional<ScratchFile> temp =
        ScratchFile::Create(FolderOf(keyFile), KeyScratchPrefix(keyFile), 0600);
    if (!temp) return SealStatus::KeyUnavailable;
    if (!WriteKey(temp->fd(), key, hooks.beforeStep) || !temp->CloseForWriting()) {
        return SealStatus::KeyUnavailable;
    }
    if (hooks.beforeLink) hooks.beforeLink(temp->path());
    const Placement placement = PlaceKey(*temp, keyFile, hooks.beforeStep);
    temp.reset();  // the temporary name goes; a placed key keeps its own
    if (placement == Placement::Placed) return SealStatus::Ok;
    taken = placement == Placement::Taken;
    if (placement != Placement::Refused) return SealStatus::KeyUnavailable;
    return CreateKeyInPlace(keyFile, key, hooks.beforeStep, taken);
}

}  // namespace dyndesk::platform
