// SPDX-License-Identifier: GPL-3.0-or-later
// Asking the system to back a large buffer with huge pages (2 MiB on x86-64 Linux) where it
// offers them: one page fault per 2 MiB instead of per 4 KiB, and far fewer misses of the
// address cache when the buffer is reached at scattered places. Advice only: where the system
// has no huge pages, or on another system, nothing changes. Give it before the buffer is first
// written, or the pages already touched stay small.
//
// Header-only.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace corvane {

// The whole 2 MiB pages inside bytes data .. data + size - 1.
inline void advise_huge_pages(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (begin + size) & ~(kHuge - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace corvane
