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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Hands the encoded stream from `offset` (`remaining` bytes of it) to
// `decode` one chunk at a time, read into `chunk` of `chunkBytes`, so that
// memory stays bounded whatever the file's length: decode(data, size,
// resumeAt) returns true when it is done. A chunk that is not the last comes
// with `resumeAt`, where decode leaves the start of a code the chunk cuts
// off; those bytes begin the next chunk. Returns BmpError::readFailed or none.
template <class Decode>
BmpError feedChunks(ByteSource& source, std::int64_t offset, std::int64_t remaining, unsigned char* chunk,
                    std::size_t chunkBytes, Decode&& decode)
{
    std::size_t kept = 0;  // bytes of a cut-off code carried over to the next chunk
    for (;;) {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(chunkBytes - kept), remaining));
        const std::int64_t got = source.readAt(chunk + kept, wanted, offset);
        if (got < 0) {
            return BmpError::readFailed;
        }
        offset += got;
        remaining -= got;
        const std::size_t size = kept + static_cast<std::size_t>(got);
        const bool last = remaining == 0 || static_cast<std::size_t>(got) < wanted;
        std::size_t resumeAt = 0;
        if (decode(static_cast<const unsigned char*>(chunk), size, last ? nullptr : &resumeAt)) {
            return BmpError::none;
        }
        kept = size - resumeAt;
        std::memmove(chunk, chunk + resumeAt, kept);
    }
}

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
