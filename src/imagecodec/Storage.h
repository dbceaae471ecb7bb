// Owned byte storage for images: the record's two buffers and the decoder's
// decoded RLE8 rows.
#pragma once

#include "imagecodec/Bmp.h"

#include <cstddef>
#include <memory>

namespace imagecodec::detail {

using Storage = std::unique_ptr<unsigned char[], BufferRelease>;

// Zero-filled storage of at least one byte. Large blocks come straight from
// the kernel as untouched zero pages, so bytes a file does not supply cost
// no resident memory. Throws std::bad_alloc.
Storage allocateZeroed(std::size_t size);
// Storage of at least one byte for callers that write every byte of it.
Storage allocateUninitialized(std::size_t size);

} // namespace imagecodec::detail
