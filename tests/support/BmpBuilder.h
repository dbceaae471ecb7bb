// Builds BMP file bytes field by field, so that a test can state exactly the
// header it means, and writes them to a per-test temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bmptest {

using Bytes = std::vector<unsigned char>;

// Header fields in file order, defaulting to a well-formed 40-byte header.
// Offsets and sizes left at -1 are computed from the pixel data.
struct BmpFields {
    char magic0 = 'B';                  // bfType, first byte
    char magic1 = 'M';                  // bfType, second byte
    std::int64_t fileSize = -1;         // bfSize
    std::uint16_t reserved1 = 0;        // bfReserved1
    std::uint16_t reserved2 = 0;        // bfReserved2
    std::int64_t dataOffset = -1;       // bfOffBits; -1: right after header and palette
    std::uint32_t infoSize = 40;        // biSize; 12 selects the core layout
    std::int32_t width = 1;             // biWidth (bcWidth, 16-bit, for the core layout)
    std::int32_t height = 1;            // biHeight (bcHeight)
    std::uint16_t planes = 1;           // biPlanes
    std::int16_t bitCount = 24;         // biBitCount
    std::uint32_t compression = 0;      // biCompression
    std::int64_t sizeImage = -1;        // biSizeImage
    std::int32_t xPelsPerMeter = 2835;  // biXPelsPerMeter
    std::int32_t yPelsPerMeter = 2835;  // biYPelsPerMeter
    std::uint32_t clrUsed = 0;          // biClrUsed
    std::uint32_t clrImportant = 0;     // biClrImportant
    std::uint32_t paletteBytes = 0;     // bytes of palette written after the info header
};

// Header, palette (grey, zero-padded to paletteBytes) and then `data` as is.
Bytes buildBmp(const BmpFields& fields, const Bytes& data);

// Stored pixel data for an uncompressed image: `topFirstRows` holds `height`
// unpadded rows of `lineBytes`, top row first; the result is bottom row first
// (or top first when `topRowFirst`), each row padded to four bytes with
// `padByte` (a loader must ignore what the padding holds).
Bytes storedRows(const Bytes& topFirstRows, std::int64_t lineBytes, std::int64_t height,
                 bool topRowFirst = false, unsigned char padByte = 0);

// A complete uncompressed file for rows given top first in file byte order.
Bytes uncompressedBmp(std::int32_t width, std::int32_t height, std::int16_t bitCount,
                      const Bytes& topFirstRows);

// A complete 8-bit RLE8 file with a grey palette around an encoded stream.
Bytes rle8Bmp(std::int32_t width, std::int32_t height, const Bytes& stream);

// Deterministic test pattern of `size` bytes.
Bytes pattern(std::size_t size, unsigned seed = 1);

// A fresh directory removed with everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to `name` in the directory and returns the full path.
    std::string write(const std::string& name, const Bytes& bytes) const;

private:
    std::filesystem::path path_;
};

} // namespace bmptest
