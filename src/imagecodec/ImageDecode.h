// The decoding steps under both Bmp::load and BmpDecoder: the header, stored
// rows read straight into their places, RLE8 decoded by position through a
// bounded chunk of the stream (sampled rows and rectangles: RectDecode.h).
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"
#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

// Stored rows are read in batches of about this size, small enough that a
// batch is still in cache when its red-first copy is made.
inline constexpr std::int64_t kBatchBytes = std::int64_t{256} << 10;
// The most parts one scattered read takes (IOV_MAX on Linux and the BSDs).
inline constexpr std::size_t kMaxParts = 1024;
// RLE8 streams are read in chunks of this size, whatever the file's length.
inline constexpr std::size_t kRle8ChunkBytes = std::size_t{64} << 10;
// The longest RLE8 code: an absolute block of 255 bytes and its pad byte.
inline constexpr std::size_t kLongestRle8Code = 2 + 255 + 1;
static_assert(kRle8ChunkBytes > kLongestRle8Code, "a chunk always holds a whole code");

// Reads the header at the start of `source` and checks it against the
// source's length. Returns BmpError::none, readFailed (see
// source.readError()) or why the header is refused.
BmpError readLayout(ByteSource& source, ImageLayout& layout);

// True when buffers for the whole image must start zero: the file leaves
// rows out or RLE8 codes may skip pixels. Otherwise every byte is written.
bool needsZeroedBuffers(const ImageLayout& layout);

// The decoding steps below set `incomplete` to whether they wrote zeros for
// pixels because the data ended early: the file ended inside the rows asked
// for, or an RLE8 stream ended without its end-of-bitmap code.

// Decodes the whole image, top row first and unpadded, into `pixels` in the
// file's byte order and into `rgbPixels` red first, each dataSize bytes, in
// one pass: each batch of rows is copied while it is still in cache. With
// `zeroed` the buffers are zero already (needed for RLE8), and bytes the file
// does not supply are left untouched.
BmpError decodeImage(ByteSource& source, const ImageLayout& layout, unsigned char* pixels, unsigned char* rgbPixels,
                     bool zeroed, bool& incomplete);

// Where the rows of a band go: band row i at rows + i * stride.
struct BandTarget {
    unsigned char* rows = nullptr;
    std::size_t stride = 0;
    bool redFirst = false;
};

// Uncompressed images: reads image rows [firstRow, firstRow + rowCount), top
// row first, and only the bytes of those rows. Bytes the file does not
// supply are written as 0. The caller checks the band against the image.
BmpError readBand(ByteSource& source, const ImageLayout& layout, std::int64_t firstRow, std::int64_t rowCount,
                  const BandTarget& target, bool& incomplete);

// RLE8: decodes the stream into `rows`, dataSize zero bytes, top row first.
BmpError decodeRle8Rows(ByteSource& source, const ImageLayout& layout, unsigned char* rows, bool& incomplete);

} // namespace imagecodec::detail
