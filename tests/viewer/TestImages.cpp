#include "TestImages.h"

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
            const std::size_t quadrant = (y < height / 2 ? 0U : 2U) + (x < width / 2 ? 0U : 1U);
            rows.insert(rows.end(), quadrantPixels[quadrant].begin(), quadrantPixels[quadrant].end());
        }
    }
    return bmptest::uncompressedBmp(width, height, bitCount, rows);
}

} // namespace e2e
