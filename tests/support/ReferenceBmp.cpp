#include "ReferenceBmp.h"

#include <cstdint>

namespace bmptest {

namespace {

using imagecodec::BmpError;

// Images up to this many bytes of pixels load whatever their data; larger
// ones need data that could fill a quarter of them (1/256 for RLE8).
constexpr std::int64_t kAlwaysAllowed = std::int64_t{64} * 1024 * 1024;
constexpr std::int64_t kInt32Max = 2147483647;
constexpr std::int64_t kInt32Min = -2147483647 - 1;

class Bytes {
public:
    Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(static_cast<std::int64_t>(size)) {}

    std::int64_t size() const { return size_; }

    // One byte; the caller has checked that `at` is inside the file.
    std::int64_t byte(std::int64_t at) const { return data_[static_cast<std::size_t>(at)]; }

    std::int64_t u16(std::int64_t at) const { return byte(at) + byte(at + 1) * 256; }

    std::int64_t u32(std::int64_t at) const { return u16(at) + u16(at + 2) * 65536; }

    std::int64_t s16(std::int64_t at) const
    {
        const std::int64_t value = u16(at);
        return value >= 32768 ? value - 65536 : value;
    }

    std::int64_t s32(std::int64_t at) const
    {
        const std::int64_t value = u32(at);
        return value >= 2147483648 ? value - 4294967296 : value;
    }

private:
    const unsigned char* data_;
    std::int64_t size_;
};

ReferenceImage refused(BmpError error)
{
    ReferenceImage image;
    image.error = error;
    return image;
}

// Uncompressed rows: stored bottom row first (top row first for a negative
// height), each padded to a multiple of four bytes. Bytes past the end of
// the file stay zero. Returns whether there were any.
bool decodeUncompressed(const Bytes& file, std::int64_t offset, std::int64_t width, std::int64_t rows,
                        std::int64_t bytesPerPixel, bool topRowFirst, unsigned char* pixels)
{
    bool cut = false;
    const std::int64_t lineBytes = width * bytesPerPixel;
    std::int64_t stride = lineBytes;
    while (stride % 4 != 0) {
        stride = stride + 1;
    }
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::int64_t storedRow = topRowFirst ? row : rows - 1 - row;
        for (std::int64_t column = 0; column < lineBytes; ++column) {
            const std::int64_t at = offset + storedRow * stride + column;
            if (at >= file.size()) {
                cut = true;
                break;
            }
            pixels[row * lineBytes + column] = static_cast<unsigned char>(file.byte(at));
        }
    }
    return cut;
}

// RLE8 by position: x counts columns from the left, y rows from the bottom.
// Runs and literals write from (x, y) and drop what passes the row's end;
// end of line goes to the start of the next row up; a delta moves right and
// up. Decoding stops at the end of the bitmap, once y passes the top row, or
// where the stream runs out, even inside a code; only the last returns true.
bool decodeRle8(const Bytes& file, std::int64_t offset, std::int64_t width, std::int64_t height,
                unsigned char* pixels)
{
    std::int64_t x = 0;
    std::int64_t y = 0;
    auto put = [&](std::int64_t value) {
        if (x < width && y < height) {
            pixels[(height - 1 - y) * width + x] = static_cast<unsigned char>(value);
        }
        x = x + 1;
    };
    std::int64_t at = offset;
    while (at + 2 <= file.size() && y < height) {
        const std::int64_t count = file.byte(at);
        const std::int64_t code = file.byte(at + 1);
        at = at + 2;
        if (count > 0) {
            for (std::int64_t k = 0; k < count; ++k) {
                put(code);
            }
        } else if (code == 0) {
            x = 0;
            y = y + 1;
        } else if (code == 1) {
            return false;
        } else if (code == 2) {
            if (at + 2 > file.size()) {
                return true;
            }
            x = x + file.byte(at);
            y = y + file.byte(at + 1);
            at = at + 2;
        } else {
            for (std::int64_t k = 0; k < code; ++k) {
                if (at >= file.size()) {
                    return true;
                }
                put(file.byte(at));
                at = at + 1;
            }
            if (code % 2 == 1) {
                at = at + 1;  // the pad byte after an odd block
            }
        }
    }
    return y < height;
}

} // namespace

ReferenceImage referenceLoad(const unsigned char* data, std::size_t size)
{
    if (data == nullptr && size != 0) {
        return refused(BmpError::noPath);
    }
    const Bytes file(data, size);

    // File header, then the info header (40 bytes or more, only the first 24
    // of them used) or the 12-byte core header with 16-bit sizes.
    if (file.size() < 2) {
        return refused(BmpError::tooShort);
    }
    if (file.byte(0) != 'B' || file.byte(1) != 'M') {
        return refused(BmpError::badMagic);
    }
    if (file.size() < 18) {
        return refused(BmpError::tooShort);
    }
    const std::int64_t offset = file.u32(10);
    const std::int64_t infoSize = file.u32(14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bitCount = 0;
    std::int64_t compression = 0;
    if (infoSize == 12) {
        if (file.size() < 26) {
            return refused(BmpError::tooShort);
        }
        width = file.u16(18);
        height = file.u16(20);
        bitCount = file.s16(24);
    } else if (infoSize < 40) {
        return refused(BmpError::unsupportedHeaderSize);
    } else {
        if (file.size() < 38) {
            return refused(BmpError::tooShort);
        }
        width = file.s32(18);
        height = file.s32(22);
        bitCount = file.s16(28);
        compression = file.u32(30);
    }

    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
        return refused(BmpError::unsupportedFormat);
    }
    const bool rle8 = compression == 1;
    if (compression != 0 && !(rle8 && bitCount == 8)) {
        return refused(BmpError::unsupportedCompression);
    }
    if (width < 0 || height == kInt32Min) {
        return refused(BmpError::invalidDimensions);
    }
    if (rle8 && height < 0) {
        return refused(BmpError::topDownRle8);
    }
    const bool topRowFirst = height < 0;
    const std::int64_t rows = topRowFirst ? -height : height;
    const std::int64_t bytesPerPixel = bitCount / 8;
    const std::int64_t lineBytes = width * bytesPerPixel;  // below 2^34: no overflow
    if (lineBytes > 0 && rows > kInt32Max / lineBytes) {
        return refused(BmpError::tooLarge);
    }
    const std::int64_t dataSize = lineBytes * rows;
    const std::int64_t encodedLength = file.size() > offset ? file.size() - offset : 0;
    if (dataSize > 0 && encodedLength == 0) {
        return refused(BmpError::offsetBeyondEnd);
    }
    const std::int64_t reach = rle8 ? 256 : 4;
    if (dataSize > kAlwaysAllowed && encodedLength * reach < dataSize) {
        return refused(BmpError::dataTooShort);
    }

    ReferenceImage image;
    image.width = static_cast<std::int32_t>(width);
    image.height = static_cast<std::int32_t>(rows);
    image.bitCount = static_cast<std::int32_t>(bitCount);
    image.dataSize = static_cast<std::int32_t>(dataSize);
    image.pixels.assign(static_cast<std::size_t>(dataSize), 0);
    if (dataSize > 0) {
        if (rle8) {
            image.incomplete = decodeRle8(file, offset, width, rows, image.pixels.data());
        } else {
            image.incomplete =
                decodeUncompressed(file, offset, width, rows, bytesPerPixel, topRowFirst, image.pixels.data());
        }
    }
    image.rgbPixels = image.pixels;
    if (bitCount == 24 || bitCount == 32) {
        unsigned char* rgb = image.rgbPixels.data();
        for (std::int64_t k = 0; k + bytesPerPixel <= dataSize; k += bytesPerPixel) {
            const unsigned char blue = rgb[k];
            rgb[k] = rgb[k + 2];
            rgb[k + 2] = blue;
        }
    }
    return image;
}

} // namespace bmptest
