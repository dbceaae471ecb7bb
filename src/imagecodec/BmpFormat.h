// The BMP file layout: field offsets, header variants and the image geometry
// derived from a header. All multi-byte fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagecodec/BmpError.h"

namespace imagecodec::detail {

// File header.
constexpr std::size_t kOffType = 0;         // "BM"
constexpr std::size_t kOffFileSize = 2;     // total file size; not trusted
constexpr std::size_t kOffReserved1 = 6;
constexpr std::size_t kOffReserved2 = 8;
constexpr std::size_t kOffDataOffset = 10;  // start of the pixel data
constexpr std::size_t kFileHeaderSize = 14;

// Info header, 40 bytes and its longer successors, which begin the same way.
constexpr std::size_t kOffInfoSize = 14;
constexpr std::size_t kOffWidth = 18;       // signed 32-bit
constexpr std::size_t kOffHeight = 22;      // signed 32-bit; negative means top row first
constexpr std::size_t kOffPlanes = 26;
constexpr std::size_t kOffBitCount = 28;    // signed 16-bit
constexpr std::size_t kOffCompression = 30;
constexpr std::size_t kOffSizeImage = 34;   // not trusted; the file is measured instead
constexpr std::size_t kOffXPelsPerMeter = 38;
constexpr std::size_t kOffYPelsPerMeter = 42;
constexpr std::size_t kOffClrUsed = 46;
constexpr std::size_t kOffClrImportant = 50;
constexpr std::size_t kInfoHeaderBytesUsed = 38;  // bfType through biSizeImage
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::size_t kHeaderSize = kFileHeaderSize + kInfoHeaderSize;

// The old 12-byte core header: unsigned 16-bit sizes, no compression field.
constexpr std::size_t kOffCoreWidth = 18;
constexpr std::size_t kOffCoreHeight = 20;
constexpr std::size_t kOffCorePlanes = 22;
constexpr std::size_t kOffCoreBitCount = 24;
constexpr std::size_t kCoreHeaderBytesUsed = 26;
constexpr std::uint32_t kCoreHeaderSize = 12;

constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRle8 = 1;

constexpr std::size_t kPaletteSize = 1024;  // 256 entries of blue, green, red, 0

// The sizes of an image's rows, the same for reading and writing: each row
// rounded up to whole bytes, then padded to a multiple of four in the file.
struct RowGeometry {
    std::int64_t lineBytes = 0;        // one unpadded row
    std::int64_t padding = 0;          // zero bytes after each stored row
    std::int64_t storedLineBytes = 0;  // one row in the file: lineBytes + padding
    std::int64_t dataSize = 0;         // all unpadded rows
    std::int64_t storedSize = 0;       // all rows in the file, each padded
};

// The geometry of `height` rows of `width` pixels of `bitsPerPixel` bits; all
// three are not negative. Returns false, leaving `geometry` unspecified, when
// a size does not fit in 64 signed bits.
[[nodiscard]] bool rowGeometry(std::int64_t width, std::int64_t height, std::int64_t bitsPerPixel,
                               RowGeometry& geometry);

// What a header says, before any check of its values.
struct BmpHeader {
    std::uint32_t dataOffset = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // as stored: negative for top-row-first images
    std::int32_t bitCount = 0;
    std::uint32_t compression = 0;
};

// The checked geometry of an image whose header passed validation.
struct ImageLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool topRowFirst = false;
    bool rle8 = false;
    std::int32_t bitCount = 0;
    std::int64_t bytesPerPixel = 0;
    std::int64_t lineBytes = 0;        // one unpadded row
    std::int64_t storedLineBytes = 0;  // one row in the file, padded to four bytes
    std::int64_t dataSize = 0;         // all unpadded rows; fits a signed 32-bit integer
    std::int64_t dataOffset = 0;
    std::int64_t encodedLength = 0;    // bytes from dataOffset to the end of the file
};

// Parses the headers at the start of a file. Returns BmpError::none, or why
// the bytes are not a readable BMP header.
BmpError readHeader(const unsigned char* bytes, std::size_t size, BmpHeader& header);

// Checks the header's values against what the loader supports and what the
// file can hold, and derives the layout. Returns BmpError::none or the failure.
BmpError validateHeader(const BmpHeader& header, std::int64_t fileLength, ImageLayout& layout);

} // namespace imagecodec::detail
