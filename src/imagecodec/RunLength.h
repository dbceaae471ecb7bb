// Run-length streams, read in bounded chunks and placed by column and row:
// RLE8 in the stored format (indices, the loader's path), and RLE8, RLE4 and
// OS/2 RLE24 to RGBA, with end-of-line, end-of-bitmap and delta codes. The
// image starts zero, so pixels no code writes stay 0 (in RGBA, transparent
// black). Runs and literals are cut off at the row's end and nothing lands
// outside the image.
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"
#include "VariantHeader.h"
#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

// RLE8 streams are read in chunks of this size, whatever the file's length.
inline constexpr std::size_t kRle8ChunkBytes = std::size_t{64} << 10;
// The longest RLE8 code: an absolute block of 255 bytes and its pad byte.
inline constexpr std::size_t kLongestRle8Code = 2 + 255 + 1;
static_assert(kRle8ChunkBytes > kLongestRle8Code, "a chunk always holds a whole code");

// RLE8 into `pixels` (file order) and its copy `rgbPixels`, each dataSize
// zero bytes, top row first: the copy is made of the written spans only,
// while they are still in cache. Sets `incomplete` when the stream ended
// without its end-of-bitmap code before the image was full.
BmpError decodeRle8Image(ByteSource& source, const ImageLayout& layout, unsigned char* pixels,
                         unsigned char* rgbPixels, bool& incomplete);

// Streams are read in chunks of this size, whatever the file's length.
constexpr std::size_t kRunLengthChunkBytes = std::size_t{64} << 10;
// The longest code: an RLE24 absolute block of 255 pixels and its pad byte.
constexpr std::size_t kLongestRunLengthCode = 2 + 255 * 3 + 1;
static_assert(kRunLengthChunkBytes > kLongestRunLengthCode, "a chunk always holds a whole code");

// Decodes the stream of `layout` (an RLE encoding) into `image`, height
// rows of width x 4 bytes, top row first, `stride` bytes apart, in imageSize
// bytes. Every pixel no code writes is zeroed here, once; bytes between rows
// are not touched. Returns
// BmpError::none or readFailed (rows then partly written), and sets
// `incomplete` when the stream ended without its end-of-bitmap code before
// the image was full (else clears it).
BmpError decodeRunLengthRgba(ByteSource& source, const VariantLayout& layout, unsigned char* image,
                             std::size_t imageSize, std::size_t stride, bool& incomplete);

} // namespace imagecodec::detail
