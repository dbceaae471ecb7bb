// What the decoder's fuzz targets share: choices of bands drawn from the
// input, and the checks of the rows a band wrote and the bytes it left.
#pragma once

#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzing {

// Choices drawn from a hash of the whole input: any change to the bytes
// gives other bands.
class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size)
    {
        std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
        for (std::size_t i = 0; i < size; ++i) {
            hash = (hash ^ data[i]) * 0x100000001b3ULL;
        }
        state_ = hash;
    }

    // A number in [0, bound); bound > 0.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }

private:
    std::uint64_t next()  // splitmix64
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::uint64_t state_;
};

// How a target walks the image in bands.
struct Walk {
    bool bottomUp = false;  // bottom band first, as run-length streams are best read
    bool columns = false;   // each band a rectangle of random columns
};

// Sampled columns [firstColumn, firstColumn + columns) of row `row` of the
// expected image (`width` pixels of `pixelBytes` a row) sampled every `step`
// pixels, as the decoder must write them.
FUZZING_NOT_COVERED
inline bool isSampledRow(const unsigned char* got, const std::vector<unsigned char>& image, std::int64_t width,
                         std::int64_t pixelBytes, std::int64_t row, std::int64_t step, std::int64_t firstColumn,
                         std::int64_t columns)
{
    const unsigned char* from = image.data() + (row * step * width + firstColumn * step) * pixelBytes;
    if (step == 1) {
        return std::memcmp(got, from, static_cast<std::size_t>(columns * pixelBytes)) == 0;
    }
    unsigned difference = 0;
    for (std::int64_t column = 0, at = 0; column < columns; ++column) {
        for (std::int64_t b = 0; b < pixelBytes; ++b) {
            difference |= static_cast<unsigned>(got[at++] ^ from[column * step * pixelBytes + b]);
        }
    }
    return difference == 0;
}

// Whether `size` bytes still hold the 0xA5 a band's buffer was filled with.
FUZZING_NOT_COVERED
inline bool isUntouched(const unsigned char* bytes, std::size_t size)
{
    unsigned difference = 0;
    for (std::size_t k = 0; k < size; ++k) {
        difference |= static_cast<unsigned>(bytes[k] ^ 0xA5U);
    }
    return difference == 0;
}

} // namespace fuzzing
