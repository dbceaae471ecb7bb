// The decoding steps under both Bmp::load and BmpDecoder: the header, stored
// rows read straight into their places, RLE8 decoded by position through a
// bounded chunk of the stream, and sampled rows for previews.
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"
#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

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

// Uncompressed images: rows firstRow, firstRow + 1, ... of the image sampled
// every `step` rows and columns, reading only the sampled rows through
// `scratch`, which holds at least layout.lineBytes bytes.
BmpError readSampledBand(ByteSource& source, const ImageLayout& layout, std::int64_t firstRow,
                         std::int64_t rowCount, std::int64_t step, const BandTarget& target,
                         unsigned char* scratch, bool& incomplete);

// RLE8: decodes the stream into `rows`, dataSize zero bytes, top row first.
BmpError decodeRle8Rows(ByteSource& source, const ImageLayout& layout, unsigned char* rows, bool& incomplete);

// Copies rows of a decoded image (top row first, unpadded) sampled every
// `step` rows and columns into `target`, starting at sampled row firstRow.
void copySampledBand(const unsigned char* image, const ImageLayout& layout, std::int64_t firstRow,
                     std::int64_t rowCount, std::int64_t step, const BandTarget& target);

} // namespace imagecodec::detail
