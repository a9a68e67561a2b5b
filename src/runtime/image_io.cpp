// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "runtime/bmp_codec.h"
#include "runtime/file_io.h"
#include "runtime/ico_decoder.h"
#include "runtime/jp2_decoder.h"
#include "runtime/jpeg_decoder.h"
#include "runtime/png_codec.h"
#include "runtime/tga_decoder.h"
#include "runtime/tiff_decoder.h"

namespace corvane {

namespace {

std::string lower_extension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

}  // namespace

bool is_picture_name(const std::string& path) {
    static const char* const kExtensions[] = {".png", ".jpg", ".jpeg", ".jpe",  ".jfif",
                                              ".bmp", ".dib", ".tif",  ".tiff", ".tga",
                                              ".ico", ".jp2", ".j2k",  ".j2c",  ".jpc"};
    const std::string extension = lower_extension(path);
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* known) { return extension == known; });
}

std::optional<SaveFormat> format_for_name(const std::string& path) {
    const std::string extension = lower_extension(path);
    if (extension.empty() || extension == ".png")
        return SaveFormat::Png;
    if (extension == ".bmp")
        return SaveFormat::Bmp;
    return std::nullopt;
}

namespace {

// Reads `size` bytes at `offset`; false on an error or a file that ended early.
bool read_at(int fd, uint8_t* out, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// The plain 24-bit BMP: its rows are read straight into the image, with no copy in between.
ImagePtr load_bmp_rows_in_place(int fd, const BmpRowsInPlace& rows, LoadError& reason) {
    ImagePtr image = Image::allocate(rows.width, rows.height, 24);
    if (!image) {
        reason = allocation_refusal(rows.width, rows.height, 24);
        return nullptr;
    }
    if (!read_at(fd, image->data(), image->size_bytes(), rows.offset)) {
        reason = LoadError::CannotRead;
        return nullptr;
    }
    // The file's row padding is not ours to keep: padding is zero in every image.
    const int64_t used = rows.width * 3;
    if (used != image->pitch()) {
        for (int64_t r = 0; r < rows.height; ++r) {
            std::memset(image->row(r) + used, 0, static_cast<size_t>(image->pitch() - used));
        }
    }
    reason = LoadError::None;
    return image;
}

// libpng does not say why it stopped: a picture past the limits is told by the header, a cut
// file by the missing end chunk (a file cut after its last row still loads).
LoadError png_refusal(const uint8_t* data, size_t size) {
    static constexpr uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    int64_t width = 0;
    int64_t height = 0;
    int bits = 0;
    if (peek_png_header(data, size, width, height, bits) && !image_size_ok(width, height, 24))
        return LoadError::TooLarge;
    if (size < sizeof kEnd || std::memcmp(data + size - sizeof kEnd, kEnd, sizeof kEnd) != 0)
        return LoadError::Truncated;
    return LoadError::Damaged;
}

// `writable` is null or `data` itself, bytes the caller has no use for once a picture is had.
ImagePtr decode_any(const uint8_t* data, size_t size, LoadError& reason,
                    uint8_t* writable = nullptr, bool widen = false) {
    reason = LoadError::UnknownFormat;
    if (data == nullptr || size == 0)
        return nullptr;
    // Each format is recognised by its signature; TGA has none and comes last, after a strict
    // check of its header.
    if (is_png(data, size)) {
        bool out_of_memory = false;
        ImagePtr image = writable != nullptr
                             ? decode_png_in_place(writable, size, widen, &out_of_memory)
                             : decode_png(data, size, &out_of_memory);
        reason = image           ? LoadError::None
                 : out_of_memory ? LoadError::NoMemory
                                 : png_refusal(data, size);
        return image;
    }
    if (is_jpeg(data, size))
        return decode_jpeg(data, size, &reason);
    if (is_jp2(data, size))
        return decode_jp2(data, size, &reason);
    if (is_tiff(data, size))
        return decode_tiff(data, size, &reason);
    if (is_bmp(data, size))
        return decode_bmp(data, size, &reason);
    if (is_ico(data, size))
        return decode_ico(data, size, &reason);
    if (is_tga(data, size))
        return decode_tga(data, size, &reason);
    return nullptr;
}

ImagePtr load_file(const std::string& path, LoadError& reason, bool widen) {
    // The type is checked before the file is opened, so that a FIFO is never opened (opening
    // one blocks until a writer comes); O_NONBLOCK covers a swap between the two calls.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        reason = errno == ENOENT || errno == ENOTDIR ? LoadError::Missing : LoadError::CannotRead;
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = LoadError::NotRegularFile;
        return nullptr;
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        reason = errno == ENOENT ? LoadError::Missing : LoadError::CannotRead;
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = LoadError::NotRegularFile;
        return nullptr;
    }
    if (info.st_size < 1) {
        reason = LoadError::UnknownFormat;
        return nullptr;
    }
    if (info.st_size > kMaxDataFileSize) {
        reason = LoadError::TooLarge;
        return nullptr;
    }
    const auto size = static_cast<size_t>(info.st_size);
    // Headers first: the common BMP is read straight into its image.
    uint8_t head[4096];
    const size_t head_size = std::min(size, sizeof(head));
    if (!read_at(fd.get(), head, head_size, 0)) {
        reason = LoadError::CannotRead;
        return nullptr;
    }
    BmpRowsInPlace rows;
    if (bmp_rows_in_place(head, head_size, size, rows))
        return load_bmp_rows_in_place(fd.get(), rows, reason);
    // Everything else from one block, not zero-filled first: decoders copy the pixels once
    // more, and a third pass over the bytes of a large file would cost as much as reading it.
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes(static_cast<uint8_t*>(std::malloc(size)),
                                                         &std::free);
    if (!bytes) {
        reason = LoadError::NoMemory;
        return nullptr;
    }
    std::memcpy(bytes.get(), head, head_size);
    if (!read_at(fd.get(), bytes.get() + head_size, size - head_size, head_size)) {
        reason = LoadError::CannotRead;
        return nullptr;
    }
    return decode_any(bytes.get(), size, reason, bytes.get(), widen);
}

}  // namespace

ImagePtr load_image_from_memory(const uint8_t* data, size_t size, LoadError* error) {
    LoadError reason = LoadError::None;
    ImagePtr image = decode_any(data, size, reason);
    set_load_error(error, reason);
    return image;
}

ImagePtr load_image(const std::string& path, LoadError* error) {
    LoadError reason = LoadError::None;
    ImagePtr image = load_file(path, reason, false);
    set_load_error(error, image ? LoadError::None : reason);
    return image;
}

ImagePtr load_image_for_32(const std::string& path, LoadError* error) {
    LoadError reason = LoadError::None;
    ImagePtr image = load_file(path, reason, true);
    set_load_error(error, image ? LoadError::None : reason);
    return image;
}

bool save_image(const Image& image, const std::string& path, SaveFormat format,
                const SaveProgress& progress, SaveError* error, int* system_error,
                const SaveLook& look) {
    SaveError ignored;
    SaveError& reason = error != nullptr ? *error : ignored;
    int ignored_errno = 0;
    int& system = system_error != nullptr ? *system_error : ignored_errno;
    reason = SaveError::None;
    system = 0;
    if (image.is_icon()) {
        reason = SaveError::NotSaveable;
        return false;
    }
    AtomicFile file;
    if (const FileStatus opened = file.open(path); !opened) {
        reason = SaveError::CannotOpen;
        system = opened.error();
        return false;
    }
    bool stopped = false;
    const SaveProgress watched = [&](int64_t done, int64_t total) {
        stopped = !report_save_progress(progress, done, total);
        return !stopped;
    };
    const bool written = format == SaveFormat::Png
                             ? encode_png(image, file, watched, look.gray, look.png_chunks)
                             : encode_bmp(image, file, watched);
    if (stopped) {
        reason = SaveError::Stopped;
        return false;
    }
    // The encoders fail on a write, a stop or memory; a failed write leaves its error with the
    // file.
    if (!written && file.write_error() == 0) {
        reason = SaveError::NoMemory;
        return false;
    }
    const FileStatus committed = written ? file.commit() : FileStatus::failure(file.write_error());
    if (committed)
        return true;
    reason = SaveError::WriteFailed;
    system = committed.error();
    return false;
}

}  // namespace corvane
