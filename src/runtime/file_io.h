// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reading and all-or-nothing file writing, and the system's reasons for failures.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// Largest data file the program reads: far above what the largest image can house.
inline constexpr int64_t kMaxDataFileSize = int64_t{1} << 30;

// What a file operation met: success, or the errno value of the system call that failed, kept
// so that a message can give the system's reason (system_reason) after its own.
class [[nodiscard]] FileStatus {
  public:
    FileStatus() = default;  // success
    // A failure with `error` (an errno value; 0 becomes EIO, so a failure is never ok()).
    static FileStatus failure(int error) { return FileStatus(error != 0 ? error : EIO); }
    // A failure with the current errno.
    static FileStatus from_errno();

    bool ok() const { return error_ == 0; }
    explicit operator bool() const { return ok(); }
    int error() const { return error_; }

  private:
    explicit FileStatus(int error) : error_(error) {}
    int error_ = 0;
};

// The system's description of an errno value (strerror), "" for 0. Thread-safe.
std::string system_reason(int error);

// `message`, then on a second line the system's reason for `error` when it is not 0: how every
// message about a failed system call reads.
std::string with_system_reason(const std::string& message, int error);

enum class ReadStatus { Ok, CannotOpen, Empty, TooLarge, NoMemory, ReadError };

struct ReadResult {
    ReadStatus status = ReadStatus::CannotOpen;
    std::vector<uint8_t> bytes;  // the whole file when status is Ok
    int system_error = 0;        // the errno of CannotOpen and ReadError, when the system gave one
};

// Owns a POSIX file descriptor and closes it.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads a whole regular file of 1 to kMaxDataFileSize bytes.
[[nodiscard]] ReadResult read_whole_file(const std::string& path);

// The status read_whole_file would give, from the file's type and size alone, with nothing read
// and a FIFO never opened; the size in *size when Ok.
[[nodiscard]] ReadStatus probe_data_file(const std::string& path, int64_t* size = nullptr);

// A file that appears whole or not at all. open() resolves the target: symbolic links are
// followed to the file they name (created when missing, the link left as it is). A regular or
// new target gets its bytes in a new file in the same folder, made unnamed (O_TMPFILE) so that
// nothing is left if the process dies, even by SIGKILL; commit() syncs it, links it under a
// unique hidden name and renames that over the target. Where the file system refuses unnamed
// files a named hidden file is used instead, removed on every exit path but a kill. A replaced
// file keeps its permission bits, and its owner and group where the process may set them; a
// hard link to the old file keeps the old contents. An existing target that is not a regular
// file (a character device, a FIFO) is written in place, never replaced: what was written
// before a failure has then gone out.
class AtomicFile {
  public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Prepares the write. Fails, with the system's error, when the folder is missing or not
    // writable, the name is too long, or the target is a folder (EISDIR), a file the process may
    // not write, or a device or FIFO that refuses to open.
    [[nodiscard]] FileStatus open(const std::string& path);
    // Writes all `size` bytes; fails on a short or failed write (a full disk, say: ENOSPC), and
    // every later write and the commit fail with the same error.
    [[nodiscard]] FileStatus write(const void* data, size_t size);
    // Syncs and gives the file its name; any failure also discards the file.
    [[nodiscard]] FileStatus commit();
    // Leaves the target as it was (for a target written in place: stops writing to it).
    void discard();

    // The file that open() resolved the path to.
    const std::string& target() const { return target_; }
    // The errno of the write that failed, 0 while every write went out.
    int write_error() const { return failed_; }
    // True when the target is written in place (an existing device or FIFO), not replaced.
    bool in_place() const { return kind_ == Kind::InPlace; }

  private:
    enum class Kind { None, Unnamed, Named, InPlace };

    FileStatus give_name();

    std::string target_;
    std::string folder_;
    std::string temp_;  // the named temporary file, when one was needed
    int fd_ = -1;
    Kind kind_ = Kind::None;
    int failed_ = 0;  // the errno of the first failed write
};

// Creates a file under a fresh hidden name in `folder` (".corvane-" and 12 random letters),
// exclusively and with mode 0666 less the process's file mask; its descriptor, with the name in
// `name`, or -1 with errno set.
[[nodiscard]] int create_unique_file(const std::string& folder, std::string& name);

// Gives the unnamed file open as `fd` (made with O_TMPFILE, not O_EXCL) a fresh hidden name in
// `folder` as create_unique_file names them, through its /proc link or, without /proc, by
// descriptor (which needs a privilege); the name in `name`. Fails with the system's error.
[[nodiscard]] FileStatus name_unnamed_file(int fd, const std::string& folder, std::string& name);

// A new unnamed file (O_TMPFILE) in `folder`, open for reading and writing, with mode 0666 less
// the file mask: nothing is left of it when the process dies. -1 with errno set when the file
// system has no unnamed files (EOPNOTSUPP and the like) or the folder takes no new files.
[[nodiscard]] int open_unnamed_file(const std::string& folder);

// Copies what is left to read of `from` to `to` and syncs `to`. Fails with the system's error
// (a full disk: ENOSPC).
[[nodiscard]] FileStatus copy_file_data(int from, int to);

// Gives the file open as `fd` the owner, group and permission bits (`uid`, `gid`, `mode`) of the
// file it is to replace, as far as the process may set them: the owner only for a privileged
// process, the group where the process belongs to it; otherwise the file stays the process's
// own. The mode is set last, since a change of owner clears the set-id bits.
void keep_owner_and_mode(int fd, unsigned uid, unsigned gid, unsigned mode);

// Renames `from` over `to` (in the same folder), then syncs the folder so that the rename
// survives a crash. Fails with the rename's error; a folder that cannot be synced is no failure.
[[nodiscard]] FileStatus rename_durably(const std::string& from, const std::string& to);

// The folder part of `path`: "." without a slash, "/" for a file at the root.
std::string folder_of(const std::string& path);

// Resolves symbolic links in the last part of `path` (up to 40), as open() would; a dangling
// link resolves to the missing file it names.
std::string resolve_links(const std::string& path);

// True when both paths name the same existing file (same device and inode, links followed).
bool same_file(const std::string& a, const std::string& b);

// open + write + commit in one call.
[[nodiscard]] FileStatus write_file_atomically(const std::string& path, const uint8_t* data,
                                               size_t size);

}  // namespace corvane
