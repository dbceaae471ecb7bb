#include "BmpFormat.h"

#include "ByteReader.h"
#include "CheckedMath.h"
#include "imagecodec/BmpError.h"

#include <algorithm>
#include <limits>

namespace imagecodec::detail {

namespace {

// Files that declare far more pixels than their data can fill are refused,
// so a tiny file cannot make the loader commit gigabytes. Up to this size an
// image always loads, with zeros where the file supplies nothing.
constexpr std::int64_t kAlwaysAllowedDataSize = std::int64_t{64} << 20;
// Uncompressed data fills at most its own length; a file cut short may still
// show what it has, as long as it holds a quarter of the image.
constexpr std::int64_t kMaxUncompressedExpansion = 4;
// End-of-line and delta codes cover blank areas cheaply, so RLE8 data may
// legitimately stand for far more pixels than it has bytes.
constexpr std::int64_t kMaxRle8Expansion = 256;

bool isSupportedBitCount(std::int32_t bitCount)
{
    return bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

} // namespace

BmpError readHeader(const unsigned char* bytes, std::size_t size, BmpHeader& header)
{
    const ByteReader in(bytes, size);
    if (!in.has(kOffType, 2)) {
        return BmpError::tooShort;
    }
    if (in.u8(kOffType) != 'B' || in.u8(kOffType + 1) != 'M') {
        return BmpError::badMagic;
    }
    if (!in.has(kOffInfoSize, 4)) {
        return BmpError::tooShort;
    }
    header.dataOffset = in.u32(kOffDataOffset);
    const std::uint32_t infoSize = in.u32(kOffInfoSize);
    if (infoSize == kCoreHeaderSize) {
        if (!in.has(0, kCoreHeaderBytesUsed)) {
            return BmpError::tooShort;
        }
        header.width = in.u16(kOffCoreWidth);
        header.height = in.u16(kOffCoreHeight);
        header.bitCount = in.s16(kOffCoreBitCount);
        header.compression = kCompressionNone;
        return BmpError::none;
    }
    if (infoSize < kInfoHeaderSize) {
        return BmpError::unsupportedHeaderSize;
    }
    if (!in.has(0, kInfoHeaderBytesUsed)) {
        return BmpError::tooShort;
    }
    header.width = in.s32(kOffWidth);
    header.height = in.s32(kOffHeight);
    header.bitCount = in.s16(kOffBitCount);
    header.compression = in.u32(kOffCompression);
    return BmpError::none;
}

bool rowGeometry(std::int64_t width, std::int64_t height, std::int64_t bitsPerPixel, RowGeometry& geometry)
{
    std::int64_t bits = 0;
    if (!checkedMul(width, bitsPerPixel, bits) || !checkedAdd(bits, 7, bits)) {
        return false;
    }
    geometry.lineBytes = bits / 8;
    geometry.padding = rowPadding(geometry.lineBytes);
    geometry.storedLineBytes = geometry.lineBytes + geometry.padding;
    return checkedMul(geometry.lineBytes, height, geometry.dataSize) &&
           checkedMul(geometry.storedLineBytes, height, geometry.storedSize);
}

BmpError validateHeader(const BmpHeader& header, std::int64_t fileLength, ImageLayout& layout)
{
    if (!isSupportedBitCount(header.bitCount)) {
        return BmpError::unsupportedFormat;
    }
    const bool rle8 = header.compression == kCompressionRle8;
    if (header.compression != kCompressionNone && (!rle8 || header.bitCount != 8)) {
        return BmpError::unsupportedCompression;
    }
    if (header.width < 0 || header.height == std::numeric_limits<std::int32_t>::min()) {
        return BmpError::invalidDimensions;
    }
    if (header.height < 0 && rle8) {
        return BmpError::topDownRle8;
    }

    layout.width = header.width;
    layout.height = header.height < 0 ? -header.height : header.height;
    layout.topRowFirst = header.height < 0;
    layout.rle8 = rle8;
    layout.bitCount = header.bitCount;
    layout.bytesPerPixel = header.bitCount / 8;
    RowGeometry rows;
    if (!rowGeometry(layout.width, layout.height, layout.bitCount, rows) ||
        rows.dataSize > std::numeric_limits<std::int32_t>::max()) {
        return BmpError::tooLarge;
    }
    layout.lineBytes = rows.lineBytes;
    layout.storedLineBytes = rows.storedLineBytes;
    layout.dataSize = rows.dataSize;
    layout.dataOffset = header.dataOffset;
    layout.encodedLength = std::max<std::int64_t>(fileLength - layout.dataOffset, 0);
    if (layout.dataSize == 0) {
        return BmpError::none;
    }
    if (layout.encodedLength == 0) {
        return BmpError::offsetBeyondEnd;
    }
    const std::int64_t expansion = rle8 ? kMaxRle8Expansion : kMaxUncompressedExpansion;
    std::int64_t fillable = 0;
    if (layout.dataSize > kAlwaysAllowedDataSize &&
        checkedMul(layout.encodedLength, expansion, fillable) && layout.dataSize > fillable) {
        return BmpError::dataTooShort;
    }
    return BmpError::none;
}

} // namespace imagecodec::detail
