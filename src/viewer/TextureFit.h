// Bringing an image's pixels to a size that the texture can take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace viewer {

struct TextureSize {
    int width = 0;
    int height = 0;

    bool operator==(const TextureSize&) const = default;
};

// Source cells [first, last) that target cell `index` of `targetCount` covers
// among `sourceCount`; never empty while targetCount <= sourceCount.
struct CellRange {
    std::size_t first;
    std::size_t last;
};

CellRange coveredCells(int index, int targetCount, int sourceCount);

// The size to upload: 0 by 0 when `bytesPerPixel` is 0 or `dataSize` holds
// fewer than width × height pixels, so that the upload never reads past the
// buffer; otherwise each side capped at `maxSize` on its own, since the
// rectangle takes its proportions from the image, not from the texture.
TextureSize textureSizeFor(int width, int height, int bytesPerPixel, std::int64_t dataSize, int maxSize);

// Shrinks tightly packed rows of `width` × `height` pixels to `target` with a
// box filter: each target pixel is the rounded mean of the source pixels it
// covers. 16-bit pixels are X1R5G5B5 words, little-endian, averaged per field;
// the other sizes are averaged per byte. `target` is no larger than the source.
std::vector<unsigned char> downscalePixels(std::span<const unsigned char> pixels, int width, int height,
                                           int bitCount, TextureSize target);

// The same for target rows [firstTargetRow, firstTargetRow + targetRows) only,
// from the image rows they cover: `rows` starts at image row
// firstTargetRow × height / target.height and holds every row up to the last
// one covered. Writes the target rows tightly packed to `out`, which holds
// them all. Writes nothing when either buffer is too small.
void downscaleRows(std::span<const unsigned char> rows, int width, int height, int bitCount, TextureSize target,
                   int firstTargetRow, int targetRows, std::span<unsigned char> out);

// Target pixels in columns [firstTargetColumn, firstTargetColumn +
// targetColumns) and rows [firstTargetRow, firstTargetRow + targetRows) only,
// from the image pixels they cover: `pixels` holds, tightly packed, the
// image's rectangle from the first covered row and column to the last ones.
// Writes the target pixels tightly packed to `out`, nothing when either
// buffer is too small.
void downscaleRect(std::span<const unsigned char> pixels, int width, int height, int bitCount, TextureSize target,
                   int firstTargetColumn, int targetColumns, int firstTargetRow, int targetRows,
                   std::span<unsigned char> out);

} // namespace viewer
