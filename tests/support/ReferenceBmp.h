// A second, deliberately plain BMP decoder that the tests and fuzz targets
// hold the library to. It shares no code with the library: it reads the
// header byte by byte, computes in 64-bit integers, keeps each buffer in a
// vector and places every pixel on its own, so that a fault in the library's
// fast paths cannot hide in the expected result too.
#pragma once

#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bmptest {

// What Bmp::load must leave in a record for a file holding some bytes.
struct ReferenceImage {
    imagecodec::BmpError error = imagecodec::BmpError::none;
    // The rest is 0 or empty unless error is none.
    std::int32_t width = 0;
    std::int32_t height = 0;  // rows, positive even when stored top row first
    std::int32_t bitCount = 0;
    std::int32_t dataSize = 0;
    std::vector<unsigned char> pixels;     // dataSize bytes, top row first, file byte order
    std::vector<unsigned char> rgbPixels;  // the same, red first for 24 and 32 bits
    // Some pixels are zero because the file ended before them, or an RLE8
    // stream ended without its end-of-bitmap code before the image was full.
    bool incomplete = false;
};

// The expected outcome of loading the `size` bytes at `data` (null data
// with a non-zero size: the outcome of a null path).
ReferenceImage referenceLoad(const unsigned char* data, std::size_t size);

inline ReferenceImage referenceLoad(const std::vector<unsigned char>& file)
{
    return referenceLoad(file.data(), file.size());
}

// What BmpDecoder with Variants::all must give for a file, and its rows in
// PixelFormat::rgba8 (also those of a file opened with Variants::loadable).
struct ReferenceRgba {
    imagecodec::BmpError error = imagecodec::BmpError::none;
    // What BmpInfo must hold, as far as the headers were read.
    std::int64_t headerSize = 0;
    std::int64_t bitCount = 0;
    std::int64_t compression = 0;
    std::int64_t paletteEntries = 0;
    std::int64_t masks[4] = {};  // red, green, blue, alpha
    bool alphaUsed = false;
    bool topDown = false;
    std::int64_t profileOffset = 0;
    std::int64_t profileSize = 0;
    std::int64_t embeddedOffset = 0;
    std::int64_t embeddedSize = 0;
    // The rest is 0 or empty unless error is none.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<unsigned char> pixels;  // width x height x 4, top row first: red, green, blue, alpha
    // Uncompressed: image rows (top row first) that lack bytes of the file;
    // run-length: when the stream ended without end-of-bitmap before the
    // image was full, the row it ended in and every row above.
    std::vector<bool> rowIncomplete;
};

// What every-variant decoding to RGBA must give for the `size` bytes at
// `data` (null data with a non-zero size: the outcome of a null path).
ReferenceRgba referenceRgba(const unsigned char* data, std::size_t size);

inline ReferenceRgba referenceRgba(const std::vector<unsigned char>& file)
{
    return referenceRgba(file.data(), file.size());
}

} // namespace bmptest
