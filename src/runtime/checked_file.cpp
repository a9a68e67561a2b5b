// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

namespace {

// Gives the staged file the target's permission bits, owner and group, and renames it over the
// target; the rename is made durable with the folder.
FileStatus move_into_place(const std::string& staged, const std::string& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        const FileDescriptor file(::open(staged.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() >= 0)
            keep_owner_and_mode(file.get(), existing.st_uid, existing.st_gid, existing.st_mode);
    }
    return rename_durably(staged, target);
}

}  // namespace

CheckedResult write_checked(const std::string& output,
                            const std::function<bool(const std::string&)>& write,
                            const std::function<bool(const std::string&)>& check) {
    CheckedResult outcome;
    const std::string target = resolve_links(output);
    // A name that cannot be written (a folder, a name too long, a missing folder on the way) is
    // refused before any work rather than at the final rename.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 ? S_ISDIR(existing.st_mode) : errno != ENOENT) {
        outcome.system_error = S_ISDIR(existing.st_mode) ? EISDIR : errno;
        return outcome;
    }
    // A fresh hidden name, made and let go at once: that shows the folder takes new files, and
    // the write then keeps its file unnamed until it is whole, so a kill meanwhile leaves nothing.
    std::string staged;
    {
        FileDescriptor made(create_unique_file(folder_of(target), staged));
        if (made.get() < 0) {
            outcome.system_error = errno;
            return outcome;
        }
    }
    ::unlink(staged.c_str());
    if (!write(staged)) {
        ::unlink(staged.c_str());
        outcome.result = CheckedWrite::NotWritten;
        return outcome;
    }
    // The bytes are checked in an unnamed copy, so that a process killed while it checks leaves
    // no file behind: the hidden name goes as soon as the copy is open. Where the file system
    // has no unnamed files, the hidden file stays until the end.
    const FileDescriptor source(::open(staged.c_str(), O_RDONLY | O_CLOEXEC));
    const FileDescriptor held(source.get() >= 0 ? open_unnamed_file(folder_of(target)) : -1);
    std::string checked = staged;
    if (held.get() >= 0) {
        ::unlink(staged.c_str());
        staged.clear();
        if (const FileStatus copied = copy_file_data(source.get(), held.get()); !copied) {
            outcome.result = CheckedWrite::NotPlaced;
            outcome.system_error = copied.error();
            return outcome;
        }
        checked = "/proc/self/fd/" + std::to_string(held.get());
    }
    if (!check(checked)) {
        outcome.result = CheckedWrite::CheckFailed;
    } else if (const FileStatus named =
                   staged.empty() ? name_unnamed_file(held.get(), folder_of(target), staged)
                                  : FileStatus();
               !named) {
        outcome.result = CheckedWrite::NotPlaced;
        outcome.system_error = named.error();
    } else if (const FileStatus placed = move_into_place(staged, target); !placed) {
        outcome.result = CheckedWrite::NotPlaced;
        outcome.system_error = placed.error();
    } else {
        outcome.result = CheckedWrite::Placed;
        return outcome;
    }
    if (!staged.empty())
        ::unlink(staged.c_str());
    return outcome;
}

std::string checked_write_refusal(const std::string& output) {
    struct stat info {};
    if (::stat(output.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return {};
    const char* kind = S_ISFIFO(info.st_mode)   ? "a FIFO"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "a device";
    return output + " is " + kind + ", whose bytes would go out before they are checked";
}

}  // namespace corvane
