// The RGBA benchmark's images: one large file of each variant people have,
// written byte by byte here so that no reader under test wrote them.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

enum class Variant {
    palette8,   // 8 bits, 256 colours, 40-byte header
    palette4,   // 4 bits, 16 colours
    palette1,   // 1 bit, 2 colours
    rle4,       // 4 bits, run-length encoded
    rle8,       // 8 bits, run-length encoded
    rgb565,     // 16 bits, masks 5-6-5 in a 124-byte header
    argb8888,   // 32 bits, masks with alpha in a 124-byte header
    rgb24,      // 24 bits, 40-byte header
};

struct VariantImage {
    const char* label;  // as the table shows it
    Variant variant;
    std::int32_t width;
    std::int32_t height;
};

// Writes `image` to `path`, bottom row first. The pictures are gradients with
// noise in every channel, alpha included; run-length streams mix runs and
// literal blocks, one end-of-line code a row. Returns the file's length.
std::int64_t writeVariantImage(const VariantImage& image, const std::string& path);

// Bytes of the image decoded to RGBA, 4 a pixel.
std::int64_t rgbaSize(const VariantImage& image);

} // namespace bench
