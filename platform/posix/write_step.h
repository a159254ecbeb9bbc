// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// The steps of a crash-safe file write, as its test seam names them.

#include <cerrno>
#include <functional>

namespace dyndesk::platform {

enum class WriteStep {
    MakeFolder,       // mkdir() of the file's folder
    CreateTemporary,  // the temporary file beside the file
    WriteData,        // write() of the content
    SyncData,         // fsync() of the content
    Link,             // link() of the temporary file to the file's name
    RenameNoReplace,  // renameat2(RENAME_NOREPLACE) of the temporary file to the file's name
    CreateInPlace,    // open(O_EXCL) of the file's name itself
    LockInPlace,      // flock() of the file created in place
    Rename,           // rename() of the temporary file over the file
    SyncFolder,       // fsync() of the file's folder
    SyncParentFolder  // fsync() of the folder that holds the file's folder
};

// Test seam of a write: called before each step. 0 lets the step run; an errno value makes the
// step fail with that error, as if the system had refused it. A test that ends the process in it
// stands for a crash just before the step.
using WriteStepHook = std::function<int(WriteStep step)>;

// Whether `hook` fails `step`; errno is then the hook's error.
inline bool StepRefused(const WriteStepHook& hook, WriteStep step) {
    const int error = hook ? hook(step) : 0;
    if (error != 0) errno = error;
    return error != 0;
}

}  // namespace dyndesk::platform
