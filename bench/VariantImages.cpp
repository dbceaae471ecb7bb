/*
 * Builds uncompressed and run-length coded BMP files of a chosen variant in memory and writes them
 * to disk. A table maps the variant to its bit depth, compression, palette size and masks, and
 * that layout steers both the pixel data and the header. The pixel data is made first, because the
 * header records its size, although the header comes first in the file. The whole file is held in
 * memory before it is written.
 */
#include "VariantImages.h"

#include "Generated.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

using Bytes = std::vector<unsigned char>;

// BMP fields are little-endian, so the low byte goes first whatever the byte order of the machine.
void put16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// Low half first, for the same byte order: 1078 (0x436) becomes 36 04 00 00.
void put32(Bytes& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The facts that tell one variant from another. header() and storedRows() both work from it, so
// that the declared format and the bytes agree.
struct Layout {
    std::uint16_t bitCount;
    std::uint32_t compression;  // 0 stored, 1 RLE8, 2 RLE4, 3 masks
    std::uint32_t colours;      // palette entries
    bool version5;              // 124-byte header with masks
    std::uint32_t masks[4];     // red, green, blue, alpha
};

Layout layoutOf(Variant variant)
{
    switch (variant) {
    case Variant::palette8: return {8, 0, 256, false, {}};
    case Variant::palette4: return {4, 0, 16, false, {}};
    case Variant::palette1: return {1, 0, 2, false, {}};
    case Variant::rle4: return {4, 2, 16, false, {}};
    case Variant::rle8: return {8, 1, 256, false, {}};
    case Variant::rgb565: return {16, 3, 0, true, {0xF800, 0x07E0, 0x001F, 0}};
    case Variant::argb8888: return {32, 3, 0, true, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
    case Variant::rgb24: return {24, 0, 0, false, {}};
    }
    // Reached only by a value outside the enumerators above. A new variant needs a case here
    // before it can be written.
    throw std::logic_error("unknown variant");
}

// Header and palette for `dataBytes` of pixel data. The palette is a colour
// ramp, so that a reader that skipped it would show wrong colours.
Bytes header(const VariantImage& image, const Layout& layout, std::size_t dataBytes)
{
    const std::uint32_t infoBytes = layout.version5 ? 124 : 40;
    // Pixel data starts right after the file header, the info header and the palette at 4 bytes an
    // entry: 14 + 40 + 1024 = 1078 for 256 colours, 14 + 124 = 138 with masks.
    const std::uint32_t offset = 14 + infoBytes + 4 * layout.colours;
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    put32(out, static_cast<std::uint32_t>(offset + dataBytes));
    put32(out, 0);
    put32(out, offset);
    put32(out, infoBytes);
    put32(out, static_cast<std::uint32_t>(image.width));
    // A positive height means the rows are stored bottom row first, so row 0 of the data is the
    // bottom of the picture.
    put32(out, static_cast<std::uint32_t>(image.height));
    put16(out, 1);
    put16(out, layout.bitCount);
    put32(out, layout.compression);
    put32(out, static_cast<std::uint32_t>(dataBytes));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, layout.colours);
    put32(out, 0);
    // These fields fill the header from 40 to the declared 124 bytes: 16 for the masks, 4 for the
    // colour space, 48 of zeros and 16 for the last four fields.
    if (layout.version5) {
        for (const std::uint32_t mask : layout.masks) {
            put32(out, mask);
        }
        put32(out, 0x73524742);  // 'sRGB'
        out.resize(out.size() + 36 + 12, 0);  // end points and gamma, unused with sRGB
        put32(out, 4);  // rendering intent: perceptual
        put32(out, 0);  // no profile
        put32(out, 0);
        put32(out, 0);
    }
    for (std::uint32_t i = 0; i < layout.colours; ++i) {
        // Spreads the entries evenly over 0 to 255, the last one landing on 255. With 16 colours,
        // entry 1 has level 17 and is stored as blue 238, green 119, red 17, then a zero byte.
        const std::uint32_t level = i * 255 / std::max<std::uint32_t>(1, layout.colours - 1);
        out.push_back(static_cast<unsigned char>(255 - level));
        out.push_back(static_cast<unsigned char>(level * 7 % 256));
        out.push_back(static_cast<unsigned char>(level));
        out.push_back(0);
    }
    return out;
}

// Gradients with noise: content does not change the speed of a stored read,
// but it keeps a broken reader from looking right.
unsigned char sample(std::int64_t x, std::int64_t y, int channel, Random& random)
{
    // The factor 85 shifts the gradient from channel to channel so that swapped channels show, and
    // the cast keeps the low 8 bits.
    return static_cast<unsigned char>((x / 3 + y * 2 + channel * 85) ^ random.next(8));
}

Bytes storedRows(const VariantImage& image, const Layout& layout)
{
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits need 15 bytes and take (120 +
    // 31) / 32 * 4 = 16.
    const std::int64_t rowBytes = (std::int64_t{image.width} * layout.bitCount + 31) / 32 * 4;
    // The zeros are needed: the 1-bit and 4-bit cases OR their pixels into shared bytes, and the
    // padding is never written.
    Bytes rows(static_cast<std::size_t>(rowBytes * image.height), 0);
    Random random;
    for (std::int64_t y = 0; y < image.height; ++y) {
        unsigned char* row = rows.data() + y * rowBytes;
        for (std::int64_t x = 0; x < image.width; ++x) {
            const unsigned char r = sample(x, y, 0, random);
            switch (layout.bitCount) {
            // The leftmost pixel takes the highest bit, so x = 9 goes to bit 6 of byte 1. The top
            // bit of the sample picks one of the two palette entries.
            case 1: row[x / 8] |= static_cast<unsigned char>((r >> 7) << (7 - x % 8)); break;
            // Two pixels to a byte, the even one in the high half. The shift leaves 0 to 15, a
            // valid index into 16 colours.
            case 4: row[x / 2] |= static_cast<unsigned char>((r >> 4) << (x % 2 == 0 ? 4 : 0)); break;
            case 8: row[x] = r; break;
            case 16: {
                // Packs 5, 6 and 5 bits to match the masks in layoutOf, then stores the value low
                // byte first.
                const std::uint32_t value = (r >> 3) << 11 | (sample(x, y, 1, random) >> 2) << 5 |
                                            sample(x, y, 2, random) >> 3;
                row[2 * x] = static_cast<unsigned char>(value & 0xFF);
                row[2 * x + 1] = static_cast<unsigned char>(value >> 8);
                break;
            }
            case 24:
                // Channels lie in the file as blue, green, red.
                row[3 * x] = sample(x, y, 2, random);
                row[3 * x + 1] = sample(x, y, 1, random);
                row[3 * x + 2] = r;
                break;
            default:
                row[4 * x] = sample(x, y, 2, random);
                row[4 * x + 1] = sample(x, y, 1, random);
                row[4 * x + 2] = r;
                // Alpha rises from 0 at the left edge to 255 at the right, and the lower bound
                // avoids dividing by zero for a picture one pixel wide.
                row[4 * x + 3] = static_cast<unsigned char>(x * 255 / std::max(1, image.width - 1));
                break;
            }
        }
    }
    return rows;
}

} // namespace

std::int64_t rgbaSize(const VariantImage& image)
{
    return std::int64_t{image.width} * image.height * 4;
}

std::int64_t writeVariantImage(const VariantImage& image, const std::string& path)
{
    const Layout layout = layoutOf(image.variant);
    // Only the two run-length variants take the coded stream, and the flag selects 4-bit codes.
    // Masked formats hold plain rows like the uncompressed ones.
    const Bytes data = layout.compression == 1 || layout.compression == 2
                           ? runLengthStream(image.width, image.height, layout.compression == 2)
                           : storedRows(image, layout);
    const Bytes head = header(image, layout, data.size());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A failed open also makes both writes fail, so this one test covers all three steps.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    return static_cast<std::int64_t>(head.size() + data.size());
}

} // namespace bench
