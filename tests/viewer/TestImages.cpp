/*
 * Turns colours into stored BMP pixel bytes and builds test pictures from them. The one-pixel
 * encoders return bytes in file order; the quadrant builder repeats four such pixels into rows,
 * top row first, and hands them on as one buffer, while the checkerboard writer streams to disk
 * and keeps just two rows in memory.
 */
#include "TestImages.h"

#include <fstream>
#include <stdexcept>

namespace e2e {

bmptest::Bytes storedBgr(int red, int green, int blue)
{
    return {static_cast<unsigned char>(blue), static_cast<unsigned char>(green), static_cast<unsigned char>(red)};
}

bmptest::Bytes storedBgra(int red, int green, int blue, int alpha)
{
    bmptest::Bytes pixel = storedBgr(red, green, blue);
    pixel.push_back(static_cast<unsigned char>(alpha));
    return pixel;
}

bmptest::Bytes storedX1R5G5B5(unsigned red, unsigned green, unsigned blue)
{
    // Red lies in bits 10 to 14, green in 5 to 9, blue in 0 to 4. Each value must stay within 0 to
    // 31 or it spills into the next field. Red 31 alone gives 0x7C00, stored as 00 7C.
    const unsigned word = (red << 10) | (green << 5) | blue;
    return {static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>(word >> 8)};
}

bmptest::Bytes storedIndex(int index)
{
    return {static_cast<unsigned char>(index)};
}

bmptest::Bytes quadrantBmp(std::int32_t width, std::int32_t height, std::int16_t bitCount,
                           const std::array<bmptest::Bytes, 4>& quadrantPixels)
{
    bmptest::Bytes rows;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // The lower half adds 2 and the right half adds 1. With an odd width of 5 the left
            // half is columns 0 and 1, since 5 / 2 is 2.
            const std::size_t quadrant = (y < height / 2 ? 0U : 2U) + (x < width / 2 ? 0U : 1U);
            rows.insert(rows.end(), quadrantPixels[quadrant].begin(), quadrantPixels[quadrant].end());
        }
    }
    return bmptest::uncompressedBmp(width, height, bitCount, rows);
}

void writeCheckerboardBmp(const std::string& path, std::int32_t width, std::int32_t height,
                          const bmptest::Bytes& even, const bmptest::Bytes& odd)
{
    const std::int64_t lineBytes = std::int64_t{width} * 3;
    // BMP rows are padded to a multiple of four bytes: width 3 gives 9 bytes and 3 of padding. The
    // outer % 4 keeps a full row, such as 12 bytes, from gaining 4 more.
    const std::int64_t storedBytes = lineBytes + (4 - lineBytes % 4) % 4;
    bmptest::BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.sizeImage = storedBytes * height;
    // 54 is the 14-byte file header plus the 40-byte info header; a 24-bit file needs no palette.
    fields.fileSize = 54 + fields.sizeImage;
    // Two stored rows: one starting with `even`, one with `odd`.
    std::array<bmptest::Bytes, 2> rows;
    for (std::size_t start = 0; start < rows.size(); ++start) {
        for (std::int32_t x = 0; x < width; ++x) {
            const bmptest::Bytes& pixel = (static_cast<std::size_t>(x) + start) % 2 == 0 ? even : odd;
            rows[start].insert(rows[start].end(), pixel.begin(), pixel.end());
        }
        rows[start].resize(static_cast<std::size_t>(storedBytes), 0);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const bmptest::Bytes header = bmptest::buildBmp(fields, {});
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    // Stored bottom row first: image row y is stored at position height - 1 - y.
    for (std::int32_t stored = 0; stored < height; ++stored) {
        const auto y = static_cast<std::size_t>(height - 1 - stored);
        const bmptest::Bytes& row = rows[y % 2];
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    // A stream stays failed after a failed open or write, so one check here covers the calls
    // above.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace e2e
