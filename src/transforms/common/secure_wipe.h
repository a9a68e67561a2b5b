// Zeroing of secret material (keys, chaining values, digests) that the optimiser may not drop.
#pragma once

#include <cstddef>

namespace corvane {

// Overwrites `size` bytes at `data` with zeros. Unlike a plain memset just before the memory is
// released or goes out of scope, this store is always performed.
void secure_wipe(void* data, size_t size);

}  // namespace corvane
