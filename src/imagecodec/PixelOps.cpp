// The standalone operations on byte buffers. They share their procedures with
// the loader and the writer: the one RLE8 decoder and the one red-blue swap.
#include "imagecodec/Bmp.h"

#include "CheckedMath.h"
#include "PixelConvert.h"
#include "Rle8Decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace imagecodec {

namespace {

// Places RLE8 codes one after the other: end-of-line and delta codes do not
// move the output position, and whatever passes the end of the buffer is
// dropped while the stream is still read to its end-of-bitmap code.
class StreamSink {
public:
    StreamSink(unsigned char* out, std::size_t size) : out_(out), size_(size) {}

    bool run(std::size_t count, std::uint8_t value)
    {
        const std::size_t n = take(count);
        std::memset(out_ + at_, value, n);
        at_ += n;
        return true;
    }

    bool literal(const unsigned char* bytes, std::size_t count)
    {
        const std::size_t n = take(count);
        std::memcpy(out_ + at_, bytes, n);
        at_ += n;
        return true;
    }

    static bool endOfLine() { return true; }
    static bool delta(std::uint8_t /*dx*/, std::uint8_t /*dy*/) { return true; }

private:
    std::size_t take(std::size_t count) const { return std::min(count, size_ - at_); }

    unsigned char* out_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

bool expandRle8(const unsigned char* encoded, std::size_t encodedSize, unsigned char* out, std::size_t outSize)
{
    if (encoded == nullptr || out == nullptr) {
        return false;
    }
    StreamSink sink(out, outSize);
    return detail::decodeRle8(encoded, encodedSize, sink) == detail::Rle8End::EndOfBitmap;
}

void flipRows(unsigned char* rows, std::size_t rowsSize, std::int32_t width, std::int32_t height,
              std::int32_t bytesPerPixel)
{
    std::int64_t rowBytes = 0;
    std::int64_t total = 0;
    if (rows == nullptr || width < 0 || height < 0 || bytesPerPixel < 0 ||
        !detail::checkedMul(width, bytesPerPixel, rowBytes) || !detail::checkedMul(rowBytes, height, total) ||
        static_cast<std::uint64_t>(total) > rowsSize) {
        return;
    }
    const auto length = static_cast<std::size_t>(rowBytes);
    unsigned char* top = rows;
    unsigned char* bottom = rows + static_cast<std::size_t>(total);
    for (std::int32_t i = 0; i < height / 2; ++i) {
        bottom -= length;
        std::swap_ranges(top, top + length, bottom);
        top += length;
    }
}

void exchangeRedBlue(unsigned char* bytes, std::int32_t dataSize, std::int32_t bytesPerPixel)
{
    if (bytes == nullptr || dataSize <= 0 || bytesPerPixel < 3 || dataSize % bytesPerPixel != 0) {
        return;
    }
    const auto pixelBytes = static_cast<std::size_t>(bytesPerPixel);
    const std::size_t pixelCount = static_cast<std::size_t>(dataSize) / pixelBytes;
    if (pixelBytes <= 4) {
        detail::copySwappingRedBlue(bytes, bytes, pixelCount, pixelBytes);
        return;
    }
    // Wider pixels: the swap covers their first three bytes and the rest stay.
    for (std::size_t i = 0; i < pixelCount; ++i) {
        unsigned char* pixel = bytes + i * pixelBytes;
        detail::copySwappingRedBlue(pixel, pixel, 1, 3);
    }
}

std::int32_t countDistinctValues(const unsigned char* bytes, std::int32_t dataSize)
{
    if (bytes == nullptr || dataSize <= 0) {
        return 0;
    }
    std::array<bool, 256> seen{};
    const unsigned char* end = bytes + dataSize;
    for (const unsigned char* at = bytes; at != end; ++at) {
        seen[*at] = true;
    }
    return static_cast<std::int32_t>(std::count(seen.begin(), seen.end(), true));
}

void fillGreyPalette(unsigned char* palette, std::int32_t paletteSize)
{
    if (palette == nullptr || paletteSize <= 0) {
        return;
    }
    // Byte by byte, so that a size that is not a multiple of four still ends
    // inside the buffer.
    for (std::int32_t k = 0; k < paletteSize; ++k) {
        palette[k] = static_cast<unsigned char>(k % 4 == 3 ? 0 : (k / 4) & 0xFF);
    }
}

} // namespace imagecodec
