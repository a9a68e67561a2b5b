// SPDX-License-Identifier: GPL-3.0-or-later
// Zero-filled heap blocks for the jobs' stage buffers; sensitive ones are wiped before release.
//
// Used on whichever thread runs the job or the advice. Large blocks come from calloc, so an
// uncompression buffer sized from an untrusted length word costs address space, not touched
// pages, until it is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/secure_wipe.h"

namespace corvane {

class ByteBuffer {
  public:
    ByteBuffer() = default;
    // `capacity` zero bytes with size() == capacity, or an empty buffer (ok() false) when the
    // memory cannot be had. A `sensitive` buffer is wiped before it is released.
    [[nodiscard]] static ByteBuffer zeroed(size_t capacity, bool sensitive);

    ~ByteBuffer() { release(); }
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    [[nodiscard]] bool ok() const { return data_ != nullptr; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Keeps the first `size` bytes (never grows); the rest is wiped when sensitive.
    void shrink(size_t size);
    // Wipes (when sensitive) and frees now.
    void release();

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool sensitive_ = false;
};

}  // namespace corvane
