// Run-length streams to RGBA: RLE8, RLE4 and OS/2 RLE24, with end-of-line,
// end-of-bitmap and delta codes. The stream is read in bounded chunks and
// placed by column and row into an image of 4 bytes a pixel, top row first,
// that starts zero: pixels no code writes stay transparent black. Runs and
// literals are cut off at the row's end and nothing lands outside the image.
#pragma once

#include "ByteSource.h"
#include "VariantHeader.h"
#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

// Streams are read in chunks of this size, whatever the file's length.
constexpr std::size_t kRunLengthChunkBytes = std::size_t{64} << 10;
// The longest code: an RLE24 absolute block of 255 pixels and its pad byte.
constexpr std::size_t kLongestRunLengthCode = 2 + 255 * 3 + 1;
static_assert(kRunLengthChunkBytes > kLongestRunLengthCode, "a chunk always holds a whole code");

// Decodes the stream of `layout` (an RLE encoding) into `image`, width x
// height x 4 bytes, all zero. Returns BmpError::none or readFailed, and
// sets `incomplete` when the stream ended without its end-of-bitmap code
// before the image was full (else clears it).
BmpError decodeRunLengthRgba(ByteSource& source, const VariantLayout& layout, unsigned char* image,
                             std::size_t imageSize, bool& incomplete);

} // namespace imagecodec::detail
