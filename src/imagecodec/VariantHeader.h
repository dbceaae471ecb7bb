// Every BMP header variant: OS/2 1.x and 2.x, Windows 40 to 124 bytes, bit
// masks and palettes, read into what the RGBA decode needs. All multi-byte
// fields are little-endian; offsets below count from the start of the info
// header (file offset 14), whose size says which fields it holds.
#pragma once

#include "BitMasks.h"
#include "ByteSource.h"
#include "Palette.h"
#include "RgbaRows.h"
#include "imagecodec/BmpDecoder.h"
#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

constexpr std::int64_t kInfoHeaderStart = 14;

// Header sizes.
constexpr std::uint32_t kCoreSize = 12;
constexpr std::uint32_t kOs2MinSize = 16;
constexpr std::uint32_t kOs2MaxSize = 64;
constexpr std::uint32_t kInfoSize = 40;
constexpr std::uint32_t kV2Size = 52;
constexpr std::uint32_t kV3Size = 56;
constexpr std::uint32_t kV4Size = 108;
constexpr std::uint32_t kV5Size = 124;

// Fields of the 16-byte and longer headers.
constexpr std::uint32_t kFieldWidth = 4;
constexpr std::uint32_t kFieldHeight = 8;
constexpr std::uint32_t kFieldBitCount = 14;
constexpr std::uint32_t kFieldCompression = 16;
constexpr std::uint32_t kFieldSizeImage = 20;
constexpr std::uint32_t kFieldClrUsed = 32;
constexpr std::uint32_t kFieldRedMask = 40;    // Windows headers of 52 bytes and more
constexpr std::uint32_t kFieldGreenMask = 44;
constexpr std::uint32_t kFieldBlueMask = 48;
constexpr std::uint32_t kFieldAlphaMask = 52;  // 56 bytes and more
constexpr std::uint32_t kFieldCsType = 56;     // 108 bytes and more
constexpr std::uint32_t kFieldProfileData = 112;  // 124 bytes: from the info header's start
constexpr std::uint32_t kFieldProfileSize = 116;
// Fields of the 12-byte core header: 16-bit unsigned sizes.
constexpr std::uint32_t kCoreFieldWidth = 4;
constexpr std::uint32_t kCoreFieldHeight = 6;
constexpr std::uint32_t kCoreFieldBitCount = 10;

// Compression codes.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;  // OS/2: modified Huffman, 1 bit
constexpr std::uint32_t kBiJpeg = 4;       // OS/2: RLE24, 24 bits
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitFields = 6;

// Colour space type of an embedded ICC profile, "MBED".
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;

// Images of up to this many pixels open whatever their data holds; larger
// ones need data that could fill a quarter of them, or 1/256 of them for
// run-length streams. The same bounds as the loader's, counted in pixels.
constexpr std::int64_t kAlwaysAllowedPixels = std::int64_t{64} << 20;
constexpr std::int64_t kMaxStoredExpansion = 4;
constexpr std::int64_t kMaxRunLengthExpansion = 256;
constexpr std::int64_t kMaxPixels = 2147483647;

// How a row of stored pixels becomes RGBA.
enum class RowFormat : std::uint8_t { palette1, palette2, palette4, palette8, bgr, bgrx, bgra, masks16, masks32 };

// A header checked for the RGBA decode.
struct VariantLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool topDown = false;
    std::int32_t bitCount = 0;
    Encoding encoding = Encoding::rgb;
    RowFormat rowFormat = RowFormat::bgr;
    std::int64_t dataOffset = 0;
    std::int64_t encodedLength = 0;    // bytes from dataOffset to the end of the file
    std::int64_t lineBytes = 0;        // pixel bytes of one uncompressed row
    std::int64_t storedLineBytes = 0;  // the same padded to four bytes
    RgbaPalette palette{};
    MaskSet masks;

    bool runLength() const
    {
        return encoding == Encoding::rle4 || encoding == Encoding::rle8 || encoding == Encoding::rle24;
    }
};

// Reads and checks the headers, masks and palette at the start of `source`.
// `info` receives what the headers say as far as they could be read, even
// when the file is refused. Returns BmpError::none, readFailed (see
// source.readError()) or the refusal.
BmpError readVariantLayout(ByteSource& source, VariantLayout& layout, BmpInfo& info);

} // namespace imagecodec::detail
