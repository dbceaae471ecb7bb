// Per-row pixel conversions shared by the loader and the pixel operations.
#pragma once

#include <cstddef>

namespace imagecodec::detail {

// Copies `pixelCount` pixels of `bytesPerPixel` (3 or 4) bytes from `source`
// to `target`, exchanging the first and third byte of each. `source` and
// `target` may be the same buffer.
void copySwappingRedBlue(const unsigned char* source, unsigned char* target,
                         std::size_t pixelCount, std::size_t bytesPerPixel);

} // namespace imagecodec::detail
