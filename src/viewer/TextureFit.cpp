/*
 * Works out how source pixels map to a smaller target and averages them. coveredCells gives the
 * span of source rows or columns behind one target row or column, and the sizes, offsets and
 * averages here all rest on it. downscalePixels and downscaleRows are the whole-image and
 * whole-width cases of downscaleRect, which does the work. For each target pixel it sums the
 * covered pixels channel by channel with addPixel, and storeMean divides and writes the result.
 */
#include "TextureFit.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace viewer {

namespace {

// Running sums of one target pixel's channels.
using ChannelSums = std::array<std::uint64_t, 4>;

// Fields of an X1R5G5B5 word from the lowest bits up: blue, green, red, unused.
constexpr std::array<unsigned, 4> wordShifts = {0, 5, 10, 15};
// The top bit is averaged as a field of its own, so it must be masked to one bit like the colours
// to five.
constexpr std::array<unsigned, 4> wordMasks = {31, 31, 31, 1};

void addPixel(const unsigned char* pixel, int bitCount, ChannelSums& sums)
{
    if (bitCount == 16) {
        // The low byte comes first: bytes 0x00, 0x7C make the word 0x7C00, whose red field is 31
        // and whose other fields are 0.
        const unsigned word = pixel[0] | (unsigned{pixel[1]} << 8);
        for (std::size_t i = 0; i < sums.size(); ++i) {
            sums[i] += (word >> wordShifts[i]) & wordMasks[i];
        }
        return;
    }
    // One channel per byte, so bitCount / 8 must not exceed the four sums.
    for (std::size_t i = 0; i < static_cast<std::size_t>(bitCount / 8); ++i) {
        sums[i] += pixel[i];
    }
}

// Adding half the count before dividing rounds to nearest, with halves going up: a sum of 10 over
// 4 pixels gives (10 + 2) / 4 = 3. A mean cannot exceed the largest value summed, so each field
// still fits its bits when the word is put together.
void storeMean(const ChannelSums& sums, std::uint64_t count, int bitCount, unsigned char* pixel)
{
    ChannelSums means{};
    // A cell covers at least one pixel; none would give zeros, not a fault.
    std::ranges::transform(sums, means.begin(),
                           [count](std::uint64_t sum) { return count == 0 ? 0 : (sum + count / 2) / count; });
    if (bitCount == 16) {
        unsigned word = 0;
        for (std::size_t i = 0; i < means.size(); ++i) {
            word |= static_cast<unsigned>(means[i]) << wordShifts[i];
        }
        pixel[0] = static_cast<unsigned char>(word & 0xFF);
        pixel[1] = static_cast<unsigned char>(word >> 8);
        return;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(bitCount / 8); ++i) {
        pixel[i] = static_cast<unsigned char>(means[i]);
    }
}

} // namespace

// One cell's end is computed exactly as the next one's start, so neighbours leave no gap and do
// not overlap. For 3 targets over 10 sources the ranges are [0, 3), [3, 6) and [6, 10). The
// product is taken in 64 bits, as index times sourceCount can exceed an int.
CellRange coveredCells(int index, int targetCount, int sourceCount)
{
    const auto scaled = [&](int i) {
        return static_cast<std::size_t>(std::int64_t{i} * sourceCount / targetCount);
    };
    return {scaled(index), scaled(index + 1)};
}

TextureSize textureSizeFor(int width, int height, int bytesPerPixel, std::int64_t dataSize, int maxSize)
{
    // Widened before the first multiplication: 50000 × 50000 pixels of 3 bytes need 7.5 billion
    // bytes, more than an int holds.
    const std::int64_t needed = std::int64_t{width} * height * bytesPerPixel;
    if (bytesPerPixel == 0 || width <= 0 || height <= 0 || needed > dataSize) {
        return {0, 0};
    }
    return {std::min(width, maxSize), std::min(height, maxSize)};
}

std::vector<unsigned char> downscalePixels(std::span<const unsigned char> pixels, int width, int height,
                                           int bitCount, TextureSize target)
{
    // The buffer starts zeroed and keeps its full size, so when downscaleRect rejects a source
    // that is too short, the caller gets all zeros rather than an empty result.
    std::vector<unsigned char> scaled(static_cast<std::size_t>(target.width) *
                                      static_cast<std::size_t>(target.height) * static_cast<std::size_t>(bitCount / 8));
    downscaleRows(pixels, width, height, bitCount, target, 0, target.height, scaled);
    return scaled;
}

void downscaleRows(std::span<const unsigned char> rows, int width, int height, int bitCount, TextureSize target,
                   int firstTargetRow, int targetRows, std::span<unsigned char> out)
{
    downscaleRect(rows, width, height, bitCount, target, 0, target.width, firstTargetRow, targetRows, out);
}

void downscaleRect(std::span<const unsigned char> pixels, int width, int height, int bitCount, TextureSize target,
                   int firstTargetColumn, int targetColumns, int firstTargetRow, int targetRows,
                   std::span<unsigned char> out)
{
    // A negative count would place the last row or column before the first, and the unsigned
    // differences below could wrap to huge values.
    if (targetRows <= 0 || targetColumns <= 0) {
        return;
    }
    const auto pixelBytes = static_cast<std::size_t>(bitCount / 8);
    // The buffer begins at these image coordinates, not at the image's origin. With height 10 and
    // target height 3, starting at target row 1 makes firstRow 3.
    const std::size_t firstRow = coveredCells(firstTargetRow, target.height, height).first;
    const std::size_t lastRow = coveredCells(firstTargetRow + targetRows - 1, target.height, height).last;
    const std::size_t firstColumn = coveredCells(firstTargetColumn, target.width, width).first;
    const std::size_t lastColumn = coveredCells(firstTargetColumn + targetColumns - 1, target.width, width).last;
    const std::size_t sourceRowBytes = (lastColumn - firstColumn) * pixelBytes;
    // Checked once before the loops, so a buffer that is too small leaves the output untouched
    // instead of partly written.
    const bool fits = pixels.size() >= (lastRow - firstRow) * sourceRowBytes &&
                      out.size() >= static_cast<std::size_t>(targetRows) * static_cast<std::size_t>(targetColumns) *
                                        pixelBytes;
    if (!fits) {
        return;
    }
    unsigned char* next = out.data();
    for (int y = firstTargetRow; y < firstTargetRow + targetRows; ++y) {
        const CellRange cells = coveredCells(y, target.height, height);
        for (int x = firstTargetColumn; x < firstTargetColumn + targetColumns; ++x) {
            const CellRange columns = coveredCells(x, target.width, width);
            ChannelSums sums{};
            // Subtracting the origin turns image coordinates into buffer coordinates: image rows
            // [3, 6) with firstRow 3 become buffer rows 0 to 2.
            for (std::size_t row = cells.first - firstRow; row < cells.last - firstRow; ++row) {
                for (std::size_t column = columns.first - firstColumn; column < columns.last - firstColumn; ++column) {
                    addPixel(&pixels[row * sourceRowBytes + column * pixelBytes], bitCount, sums);
                }
            }
            storeMean(sums, (cells.last - cells.first) * (columns.last - columns.first), bitCount, next);
            next += pixelBytes;
        }
    }
}

} // namespace viewer
