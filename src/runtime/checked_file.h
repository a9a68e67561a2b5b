// SPDX-License-Identifier: GPL-3.0-or-later
// A file that takes its name only once its contents passed a check (encode --verify): written
// under a hidden name of our own beside the target, checked in an unnamed copy (so that a process
// killed while it checks leaves nothing; where the file system has no unnamed files, the hidden
// file itself), then named and renamed over the target. A failed write or check removes that
// file and nothing else, so an existing target is left as it was and no name we did not create is
// ever removed.
#pragma once

#include <functional>
#include <string>

#include "runtime/file_io.h"

namespace corvane {

enum class CheckedWrite {
    Placed,       // written, checked and renamed over the target
    CannotStage,  // the target cannot be a file (a folder, a name too long), or the hidden file
                  // could not be created in its folder (system_error)
    NotWritten,   // `write` returned false
    CheckFailed,  // `check` returned false
    NotPlaced,    // copying the written file for its check, or the final rename, failed
                  // (system_error)
};

struct CheckedResult {
    CheckedWrite result = CheckedWrite::CannotStage;
    int system_error = 0;  // errno for CannotStage and NotPlaced, else 0
};

// Resolves `output`'s symbolic links (a link is kept and its file written; a dangling link's
// file is created), creates the hidden file in the folder of that file, calls `write` with the
// hidden file's path and then `check` with a path that reads the same bytes (a /proc/self/fd
// link to the unnamed copy, or the hidden file's path). Only when both return true is it renamed
// over the file, taking that file's permission bits, owner and group when it existed (as far as
// the process may set them). Expects `output` not to name a device, FIFO or socket: those cannot be
// held back, so the caller refuses them before (checked_write_refusal).
[[nodiscard]] CheckedResult write_checked(const std::string& output,
                                          const std::function<bool(const std::string&)>& write,
                                          const std::function<bool(const std::string&)>& check);

// Why `output` cannot be written through write_checked: it names (through its links) a device,
// a FIFO or a socket. Empty when it can: a regular file, a new name or a folder (which the
// write itself then refuses).
[[nodiscard]] std::string checked_write_refusal(const std::string& output);

}  // namespace corvane
