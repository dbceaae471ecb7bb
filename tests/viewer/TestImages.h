// BMP files for the viewer to show: four quadrants of one pixel value each.
#pragma once

#include "BmpBuilder.h"

#include <array>
#include <cstdint>
#include <string>

namespace e2e {

// Stored bytes of one pixel, in file order.
bmptest::Bytes storedBgr(int red, int green, int blue);
bmptest::Bytes storedBgra(int red, int green, int blue, int alpha);
bmptest::Bytes storedX1R5G5B5(unsigned red, unsigned green, unsigned blue);  // 5-bit fields
bmptest::Bytes storedIndex(int index);

// Quadrants in reading order: top left, top right, bottom left, bottom right.
// Column x belongs to the left half when x < width / 2, row y to the top half
// when y < height / 2.
bmptest::Bytes quadrantBmp(std::int32_t width, std::int32_t height, std::int16_t bitCount,
                           const std::array<bmptest::Bytes, 4>& quadrantPixels);

// A 24-bit file of a one-pixel checkerboard: pixel (x, y) is `even` where
// x + y is even, `odd` elsewhere. Written row by row, since it may be large.
void writeCheckerboardBmp(const std::string& path, std::int32_t width, std::int32_t height,
                          const bmptest::Bytes& even, const bmptest::Bytes& odd);

} // namespace e2e
