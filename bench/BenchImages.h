// The images the benchmark reads, written byte by byte so that the benchmark
// does not depend on the writer it measures.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct BenchImage {
    const char* label;     // as shown in the tables and the chart
    std::int32_t width;
    std::int32_t height;
    std::int16_t bitCount;
    bool rle8;
};

// Writes `image` as a BMP file at `path`, bottom row first, rows padded to four
// bytes, grey palette for 8 bits; RLE8 rows mix runs and literal blocks the
// way scanned maps and drawings do. Returns the file's length in bytes.
std::int64_t writeImage(const BenchImage& image, const std::string& path);

// Bytes of unpadded pixel data the loader delivers in each of its buffers.
std::int64_t decodedSize(const BenchImage& image);

} // namespace bench
