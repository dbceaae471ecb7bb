/*
 * Checks how an image is cut down to a texture: first the size chosen, then the box filter that
 * averages pixels into it. The filter runs on the whole picture, on bands of rows and on
 * rectangles within a band. The whole result is the reference for the bands, and each band's
 * output is in turn the reference for its rectangles, so the three ways must agree byte for byte.
 */
#include "TextureFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace viewer {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(TextureFit, SizeIsCappedPerSideAndEmptyWithoutEnoughPixels)
{
    // The limit passed below is 1024. Each side is capped on its own, so 4000x30 becomes 1024x30
    // and the proportions are not kept. A buffer below width * height * bytesPerPixel gives an
    // empty size: 5x3 at 3 bytes needs 45, and 44 is refused.
    const struct {
        const char* name;
        int width;
        int height;
        int bytesPerPixel;
        std::int64_t dataSize;
        TextureSize expected;
    } cases[] = {
        {"fits", 640, 480, 3, 640 * 480 * 3, {640, 480}},
        {"exactly the largest", 1024, 1, 3, 1024 * 3, {1024, 1}},
        {"too wide", 4000, 30, 3, 4000 * 30 * 3, {1024, 30}},
        {"too tall", 2, 1025, 2, 2 * 1025 * 2, {2, 1024}},
        {"too large both ways", 2000, 3000, 1, 2000 * 3000, {1024, 1024}},
        {"failed load", 0, 0, 0, 0, {0, 0}},
        {"unknown pixel size", 4, 4, 0, 64, {0, 0}},
        {"buffer one byte short", 5, 3, 3, 5 * 3 * 3 - 1, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textureSizeFor(c.width, c.height, c.bytesPerPixel, c.dataSize, 1024), c.expected);
    }
}

// X1R5G5B5 as stored: little-endian.
Bytes word(unsigned red, unsigned green, unsigned blue)
{
    // word(31, 0, 2) is 0x7C02, stored as 02 7C.
    const unsigned value = (red << 10) | (green << 5) | blue;
    return {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(TextureFit, BoxFilterAveragesTheCoveredPixels)
{
    // Averages round to nearest with halves up: in the 4x2 case the left box's first channel is
    // (10 + 30 + 50 + 70) / 4 = 40, while the right box gives 510 / 4 = 127.5, so 128, and 509 / 4
    // = 127.25, so 127. Target column t starts at source column t * width / targetWidth, rounded
    // down: for 3 to 2 the boxes are column 0 and columns 1 to 2, hence 9 and 301 / 2 = 150.5, so
    // 151. Rows carry no padding, as the three-byte row shows.
    const struct {
        const char* name;
        Bytes pixels;
        int width;
        int height;
        int bitCount;
        TextureSize target;
        Bytes expected;
    } cases[] = {
        {"24-bit 4x2 to 2x1",
         {10, 20, 30, 30, 40, 50, 0, 0, 0, 255, 255, 255,  //
          50, 60, 70, 70, 80, 90, 0, 0, 0, 255, 255, 254},
         4, 2, 24, {2, 1},
         {40, 50, 60, 128, 128, 127}},
        {"8-bit uneven boxes 3x1 to 2x1", {9, 100, 201}, 3, 1, 8, {2, 1}, {9, 151}},
        {"32-bit keeps alpha", {0, 0, 0, 255, 255, 255, 255, 0}, 2, 1, 32, {1, 1}, {128, 128, 128, 128}},
        {"16-bit averages each 5-bit field",
         concat({word(31, 0, 2), word(0, 31, 3)}), 2, 1, 16, {1, 1}, word(16, 16, 3)},
        {"same size copies", {1, 2, 3, 4, 5, 6}, 2, 1, 24, {2, 1}, {1, 2, 3, 4, 5, 6}},
        {"column 5x1 to 1x1 per channel", {0, 10, 20, 30, 40}, 1, 5, 8, {1, 1}, {20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(downscalePixels(c.pixels, c.width, c.height, c.bitCount, c.target), c.expected);
    }
}

TEST(TextureFit, BandsShrunkOneByOneMakeTheWholePicture)
{
    const struct {
        const char* name;
        int width;
        int height;
        int bitCount;
        TextureSize target;
    } cases[] = {
        {"24-bit 7x11 to 3x4", 7, 11, 24, {3, 4}},
        {"16-bit 5x9 to 5x2", 5, 9, 16, {5, 2}},
        {"8-bit 4x10 to 1x10, rows kept", 4, 10, 8, {1, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixelBytes = static_cast<std::size_t>(c.bitCount / 8);
        const std::size_t rowBytes = static_cast<std::size_t>(c.width) * pixelBytes;
        Bytes pixels(rowBytes * static_cast<std::size_t>(c.height));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // The i / 7 term shifts the pattern as it goes on, so it does not simply repeat every
            // 256 bytes and a band taken from the wrong rows is likely to show.
            pixels[i] = static_cast<unsigned char>(i * 53 + i / 7);
        }
        const Bytes whole = downscalePixels(pixels, c.width, c.height, c.bitCount, c.target);
        const std::size_t targetRowBytes = static_cast<std::size_t>(c.target.width) * pixelBytes;
        for (int first = 0; first < c.target.height; first += 2) {
            SCOPED_TRACE(testing::Message() << "target rows from " << first);
            const int rows = std::min(2, c.target.height - first);
            // The band must start and end on the filter's own box edges, so it multiplies before
            // dividing. For 11 rows to 4, target rows 0 and 1 need image rows 0 to 4, and target
            // rows 2 and 3 need rows 5 to 10.
            const auto from = static_cast<std::size_t>(first * c.height / c.target.height);
            const auto to = static_cast<std::size_t>((first + rows) * c.height / c.target.height);
            const Bytes band(pixels.begin() + static_cast<std::ptrdiff_t>(from * rowBytes),
                             pixels.begin() + static_cast<std::ptrdiff_t>(to * rowBytes));
            Bytes out(static_cast<std::size_t>(rows) * targetRowBytes, 0xEE);
            // The band holds just its own image rows, yet the full image and target sizes are
            // passed: the box edges depend on them, and `first` tells which target rows these are.
            downscaleRows(band, c.width, c.height, c.bitCount, c.target, first, rows, out);
            EXPECT_EQ(out, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(first) * targetRowBytes),
                                 whole.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(first + rows) * targetRowBytes)));
            // One source row short: nothing is written.
            Bytes untouched(out.size(), 0xEE);
            downscaleRows(std::span(band).first(band.size() - rowBytes), c.width, c.height, c.bitCount, c.target,
                          first, rows, untouched);
            EXPECT_EQ(untouched, Bytes(out.size(), 0xEE));
            // The same band in pieces of two target columns, each from its own source columns only.
            for (int column = 0; column < c.target.width; column += 2) {
                SCOPED_TRACE(testing::Message() << "target columns from " << column);
                const int columns = std::min(2, c.target.width - column);
                // These are byte offsets within an image row. For 7 columns to 3, the piece at
                // target column 2 starts at image column 2 * 7 / 3 = 4 and ends at 7, which is
                // bytes 12 to 21 at 3 bytes a pixel.
                const auto left = static_cast<std::size_t>(column * c.width / c.target.width) * pixelBytes;
                const auto right = static_cast<std::size_t>((column + columns) * c.width / c.target.width) * pixelBytes;
                // The rectangle is packed tightly: its rows are right - left bytes long, not
                // rowBytes.
                Bytes rect;
                for (std::size_t row = from; row < to; ++row) {
                    rect.insert(rect.end(), pixels.begin() + static_cast<std::ptrdiff_t>(row * rowBytes + left),
                                pixels.begin() + static_cast<std::ptrdiff_t>(row * rowBytes + right));
                }
                Bytes piece(static_cast<std::size_t>(rows * columns) * pixelBytes);
                downscaleRect(rect, c.width, c.height, c.bitCount, c.target, column, columns, first, rows, piece);
                for (int y = 0; y < rows; ++y) {
                    // A row of `out` spans the whole target width but a row of `piece` only
                    // `columns` pixels, so the two are compared row by row with separate strides.
                    const auto* expected = &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(c.target.width) +
                                                 static_cast<std::size_t>(column)) * pixelBytes];
                    EXPECT_TRUE(std::equal(expected, expected + static_cast<std::ptrdiff_t>(columns) * static_cast<std::ptrdiff_t>(pixelBytes),
                                           piece.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y * columns) * pixelBytes)))
                        << "row " << y;
                }
            }
        }
    }
}

} // namespace
} // namespace viewer
