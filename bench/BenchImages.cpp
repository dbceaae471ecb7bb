#include "BenchImages.h"

#include "BmpBuilder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

using bmptest::Bytes;

// A small deterministic generator, so that every run reads the same files.
class Random {
public:
    std::uint32_t next(std::uint32_t bound)
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>((state_ >> 33) % bound);
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

std::int64_t lineBytesOf(const BenchImage& image)
{
    return std::int64_t{image.width} * (image.bitCount / 8);
}

// Header fields of a well-formed file; 8-bit images get the grey palette.
bmptest::BmpFields fieldsFor(const BenchImage& image)
{
    bmptest::BmpFields fields;
    fields.width = image.width;
    fields.height = image.height;
    fields.bitCount = image.bitCount;
    fields.compression = image.rle8 ? 1 : 0;
    fields.paletteBytes = image.bitCount == 8 ? 1024 : 0;
    fields.clrUsed = image.bitCount == 8 ? 256 : 0;
    return fields;
}

// Smooth gradients with some noise: content does not change the speed of an
// uncompressed read, but it keeps a broken loader from looking right.
Bytes uncompressedRows(const BenchImage& image)
{
    const std::int64_t lineBytes = lineBytesOf(image);
    const std::int64_t stored = lineBytes + (4 - lineBytes % 4) % 4;
    Bytes rows(static_cast<std::size_t>(stored * image.height), 0);
    Random random;
    for (std::int64_t y = 0; y < image.height; ++y) {
        unsigned char* row = rows.data() + y * stored;
        for (std::int64_t x = 0; x < lineBytes; ++x) {
            row[x] = static_cast<unsigned char>((x / 3 + y * 2 + (x % 3) * 85) ^ random.next(8));
        }
    }
    return rows;
}

// Each row is a sequence of runs (2 to 64 pixels) and literal blocks (3 to 40
// pixels, padded to an even length), ended by an end-of-line code; the last
// row is followed by the end-of-bitmap code.
Bytes rle8Stream(const BenchImage& image)
{
    Bytes out;
    Random random;
    for (std::int32_t y = 0; y < image.height; ++y) {
        std::int32_t x = 0;
        while (x < image.width) {
            const std::int32_t left = image.width - x;
            if (random.next(10) < 6 || left < 3) {
                const auto count = std::min<std::int32_t>(left, 2 + static_cast<std::int32_t>(random.next(63)));
                out.push_back(static_cast<unsigned char>(count));
                out.push_back(static_cast<unsigned char>(random.next(256)));
                x += count;
            } else {
                const auto count = std::min<std::int32_t>(left, 3 + static_cast<std::int32_t>(random.next(38)));
                out.push_back(0);
                out.push_back(static_cast<unsigned char>(count));
                for (std::int32_t i = 0; i < count; ++i) {
                    out.push_back(static_cast<unsigned char>(random.next(256)));
                }
                if (count % 2 != 0) {
                    out.push_back(0);
                }
                x += count;
            }
        }
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

} // namespace

std::int64_t decodedSize(const BenchImage& image)
{
    return lineBytesOf(image) * image.height;
}

std::int64_t writeImage(const BenchImage& image, const std::string& path)
{
    const Bytes file = bmptest::buildBmp(fieldsFor(image), image.rle8 ? rle8Stream(image) : uncompressedRows(image));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    return static_cast<std::int64_t>(file.size());
}

} // namespace bench
