#include "BenchImages.h"

#include "BmpBuilder.h"
#include "Generated.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

using bmptest::Bytes;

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

} // namespace

std::int64_t decodedSize(const BenchImage& image)
{
    return lineBytesOf(image) * image.height;
}

std::int64_t writeImage(const BenchImage& image, const std::string& path)
{
    const Bytes file = bmptest::buildBmp(fieldsFor(image), image.rle8 ? runLengthStream(image.width, image.height, false) : uncompressedRows(image));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    return static_cast<std::int64_t>(file.size());
}

} // namespace bench
