// Writing a context's payload stream into the low bits of its image copy, and reading one back.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/stego_context.h"

namespace corvane {

// Writes the context's stream into its image copy. 1 once the pixel buffer opened (also after a
// stop by the progress callback), 0 when it could not be opened.
int stego_embed(StegoContext& context);

// Reads a stream from the context's image copy. On success returns 1 and puts exactly the L
// data bytes (header excluded) into `data`; returns 0 when no payload is found. A byte-at-a-time
// extraction stopped by the callback returns 1 and leaves `data` empty.
int stego_extract(StegoContext& context, std::vector<uint8_t>& data);

}  // namespace corvane
