// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <utility>

namespace corvane {

namespace {

// A fresh hidden name in `folder`.
std::string unique_name(const std::string& folder, std::random_device& random) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + "/.corvane-";
    for (int i = 0; i < 12; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

}  // namespace

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

void keep_owner_and_mode(int fd, unsigned uid, unsigned gid, unsigned mode) {
    if (::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(gid)) != 0) {
        // Not even the group may be kept: the file stays the process's own.
    }
    ::fchmod(fd, static_cast<mode_t>(mode & 07777));
}

FileStatus rename_durably(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return FileStatus::from_errno();
    FileDescriptor folder(::open(folder_of(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        (void)::fsync(folder.get());
    return {};
}

// The system applies the file mask (asking for it would mean changing it for every thread).
int create_unique_file(const std::string& folder, std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string candidate = unique_name(folder, random);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

FileStatus FileStatus::from_errno() {
    return failure(errno);
}

std::string system_reason(int error) {
    if (error == 0)
        return {};
    char buffer[256];
    // The GNU strerror_r: returns the text, in the buffer or a static string.
    return strerror_r(error, buffer, sizeof buffer);
}

std::string with_system_reason(const std::string& message, int error) {
    return error == 0 ? message : message + "\n" + system_reason(error);
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

ReadResult read_whole_file(const std::string& path) {
    ReadResult result;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        result.system_error = errno;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.system_error = errno;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.system_error = S_ISDIR(info.st_mode) ? EISDIR : 0;
        return result;
    }
    if (info.st_size < 1) {
        result.status = ReadStatus::Empty;
        return result;
    }
    if (info.st_size > kMaxDataFileSize) {
        result.status = ReadStatus::TooLarge;
        return result;
    }
    const auto size = static_cast<size_t>(info.st_size);
    try {
        result.bytes.resize(size);
    } catch (const std::bad_alloc&) {
        result.status = ReadStatus::NoMemory;
        return result;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd.get(), result.bytes.data() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            result.system_error = errno;
        if (got <= 0)
            break;  // the file shrank under us, or a read error
        done += static_cast<size_t>(got);
    }
    if (done != size) {
        result.bytes = {};
        result.status = ReadStatus::ReadError;
        return result;
    }
    result.status = ReadStatus::Ok;
    return result;
}

std::string resolve_links(const std::string& path) {
    std::string target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return target;
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size())
            return target;
        link.resize(static_cast<size_t>(length));
        target = link.front() == '/' ? link : folder_of(target) + "/" + link;
    }
    return target;
}

ReadStatus probe_data_file(const std::string& path, int64_t* size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(path.c_str(), R_OK) != 0) {
        return ReadStatus::CannotOpen;
    }
    if (info.st_size < 1)
        return ReadStatus::Empty;
    if (info.st_size > kMaxDataFileSize)
        return ReadStatus::TooLarge;
    if (size != nullptr)
        *size = info.st_size;
    return ReadStatus::Ok;
}

AtomicFile::~AtomicFile() {
    discard();
}

FileStatus AtomicFile::open(const std::string& path) {
    discard();
    failed_ = 0;
    target_ = resolve_links(path);
    folder_ = folder_of(target_);
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    // A name too long, a folder that is a file: the name cannot be written at all.
    if (!exists && errno != ENOENT)
        return FileStatus::from_errno();
    if (exists && S_ISDIR(existing.st_mode))
        return FileStatus::failure(EISDIR);
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or FIFO is the destination itself: replacing its node would destroy it.
        // A socket cannot be opened and is refused here.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            return FileStatus::from_errno();
        kind_ = Kind::InPlace;
        return {};
    }
    // Replacing a file the user may not write would go round its permissions.
    if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
        return FileStatus::from_errno();
    // The new file sits in the target's folder so that the final rename stays within one file
    // system.
    int fd = open_unnamed_file(folder_);
    if (fd >= 0) {
        kind_ = Kind::Unnamed;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // The file system has no unnamed files (or the kernel predates them).
        fd = create_unique_file(folder_, temp_);
        if (fd < 0)
            return FileStatus::from_errno();
        kind_ = Kind::Named;
    } else {
        return FileStatus::from_errno();
    }
    fd_ = fd;
    if (exists)
        keep_owner_and_mode(fd_, existing.st_uid, existing.st_gid, existing.st_mode);
    // The final name must fit the folder's limit; better to know before the bytes are written.
    const size_t slash = target_.find_last_of('/');
    const size_t name_length =
        slash == std::string::npos ? target_.size() : target_.size() - slash - 1;
    const long name_max = ::fpathconf(fd_, _PC_NAME_MAX);
    if (name_max > 0 && name_length > static_cast<size_t>(name_max)) {
        discard();
        return FileStatus::failure(ENAMETOOLONG);
    }
    return {};
}

FileStatus AtomicFile::write(const void* data, size_t size) {
    if (failed_ != 0)
        return FileStatus::failure(failed_);
    if (fd_ < 0)
        return FileStatus::failure(EBADF);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd_, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that puts nothing without an error is a full device.
            failed_ = put < 0 ? errno : ENOSPC;
            return FileStatus::failure(failed_);
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return {};
}

FileStatus name_unnamed_file(int fd, const std::string& folder, std::string& name) {
    // A unique hidden name first, since linkat cannot replace an existing file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string candidate = unique_name(folder, random);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT &&
             ::linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0)) {
            name = std::move(candidate);
            return {};
        }
        if (errno != EEXIST)
            return FileStatus::from_errno();
    }
    return FileStatus::failure(EEXIST);
}

int open_unnamed_file(const std::string& folder) {
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

FileStatus copy_file_data(int from, int to) {
    // The kernel copies (or shares the blocks, where the file system can); a plain read and
    // write where it cannot.
    bool plain = false;
    char buffer[1 << 16];
    while (true) {
        ssize_t moved = 0;
        if (!plain) {
            moved = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
            if (moved < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
        } else {
            moved = ::read(from, buffer, sizeof buffer);
            for (ssize_t done = 0; moved > 0 && done < moved;) {
                const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(moved - done));
                if (put < 0 && errno != EINTR) {
                    moved = -1;
                    break;
                }
                done += put > 0 ? put : 0;
            }
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            return FileStatus::from_errno();
        if (moved == 0)
            return ::fsync(to) == 0 ? FileStatus() : FileStatus::from_errno();
    }
}

FileStatus AtomicFile::give_name() {
    if (kind_ == Kind::Unnamed) {
        if (const FileStatus named = name_unnamed_file(fd_, folder_, temp_); !named)
            return named;
    }
    const FileStatus renamed = rename_durably(temp_, target_);
    if (renamed)
        temp_.clear();
    return renamed;
}

FileStatus AtomicFile::commit() {
    if (fd_ < 0 || failed_ != 0) {
        const int error = failed_ != 0 ? failed_ : EBADF;
        discard();
        return FileStatus::failure(error);
    }
    if (kind_ == Kind::InPlace) {
        // Devices and FIFOs may not support a sync; what counts is that every write went out.
        const int closed = ::close(fd_);
        const int error = errno;
        fd_ = -1;
        kind_ = Kind::None;
        return closed == 0 ? FileStatus() : FileStatus::failure(error);
    }
    FileStatus status = ::fsync(fd_) == 0 ? FileStatus() : FileStatus::from_errno();
    if (status)
        status = give_name();
    if (!status) {
        discard();
        return status;
    }
    ::close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
    return {};
}

void AtomicFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    kind_ = Kind::None;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

FileStatus write_file_atomically(const std::string& path, const uint8_t* data, size_t size) {
    AtomicFile file;
    FileStatus status = file.open(path);
    if (status)
        status = file.write(data, size);
    if (status)
        status = file.commit();
    return status;
}

}  // namespace corvane
