/*
 * Assembles BMP files in memory and puts test files into a temporary directory. buildBmp writes
 * whatever header it is told, consistent or not, and derives only the offset and sizes left
 * negative. uncompressedBmp and rle8Bmp fill in a BmpFields and hand it to buildBmp, the former
 * after storedRows has put the rows into stored order. Numbers are split by shifts, so the bytes
 * come out little-endian on any host.
 */
#include "BmpBuilder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace bmptest {

namespace {

void put16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void put32(Bytes& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

Bytes buildBmp(const BmpFields& f, const Bytes& data)
{
    // Only 12 selects the short layout. Any other infoSize is written to the header as given, but
    // 40 bytes of info header still follow.
    const bool core = f.infoSize == 12;
    const std::size_t infoBytes = core ? 12 : 40;
    const std::size_t headerBytes = 14 + infoBytes;
    // An explicit 0 is kept, since only negative values are derived. With a 40-byte header and a
    // 1024-byte palette the result is 14 + 40 + 1024 = 1078.
    const std::int64_t offset =
        f.dataOffset >= 0 ? f.dataOffset : static_cast<std::int64_t>(headerBytes + f.paletteBytes);
    const std::int64_t fileSize =
        f.fileSize >= 0 ? f.fileSize : offset + static_cast<std::int64_t>(data.size());

    Bytes out;
    out.push_back(static_cast<unsigned char>(f.magic0));
    out.push_back(static_cast<unsigned char>(f.magic1));
    put32(out, static_cast<std::uint32_t>(fileSize));
    put16(out, f.reserved1);
    put16(out, f.reserved2);
    put32(out, static_cast<std::uint32_t>(offset));
    put32(out, f.infoSize);
    if (core) {
        put16(out, static_cast<std::uint32_t>(f.width));
        put16(out, static_cast<std::uint32_t>(f.height));
        put16(out, f.planes);
        put16(out, static_cast<std::uint16_t>(f.bitCount));
    } else {
        put32(out, static_cast<std::uint32_t>(f.width));
        put32(out, static_cast<std::uint32_t>(f.height));
        put16(out, f.planes);
        put16(out, static_cast<std::uint16_t>(f.bitCount));
        put32(out, f.compression);
        put32(out, static_cast<std::uint32_t>(f.sizeImage >= 0 ? f.sizeImage
                                                               : static_cast<std::int64_t>(data.size())));
        put32(out, static_cast<std::uint32_t>(f.xPelsPerMeter));
        put32(out, static_cast<std::uint32_t>(f.yPelsPerMeter));
        put32(out, f.clrUsed);
        put32(out, f.clrImportant);
    }
    // Entry n is n, n, n, 0, so an 8-bit pixel value is also its grey level: bytes 8 to 10 hold 2
    // and byte 11 holds 0.
    for (std::uint32_t i = 0; i < f.paletteBytes; ++i) {
        out.push_back(i % 4 == 3 ? 0 : static_cast<unsigned char>(i / 4));
    }
    // Offsets past the first MiB go into the header only, so that tests of
    // offsets beyond the file stay small.
    if (static_cast<std::int64_t>(out.size()) < offset && offset < (std::int64_t{1} << 20)) {
        out.resize(static_cast<std::size_t>(offset), 0);
    }
    // When the stated offset lies before the end of the palette, nothing is cut: the data still
    // follows the palette and only the header differs.
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes storedRows(const Bytes& topFirstRows, std::int64_t lineBytes, std::int64_t height, bool topRowFirst,
                 unsigned char padByte)
{
    // The outer remainder turns 4 into 0 for rows already aligned: 9 bytes get 3 of padding, 12
    // get none.
    const std::int64_t padding = (4 - lineBytes % 4) % 4;
    Bytes out;
    for (std::int64_t i = 0; i < height; ++i) {
        const std::int64_t row = topRowFirst ? i : height - 1 - i;
        // topFirstRows must hold at least height * lineBytes bytes, as the iterators are not
        // checked.
        const auto begin = topFirstRows.begin() + row * lineBytes;
        out.insert(out.end(), begin, begin + lineBytes);
        out.insert(out.end(), static_cast<std::size_t>(padding), padByte);
    }
    return out;
}

Bytes uncompressedBmp(std::int32_t width, std::int32_t height, std::int16_t bitCount, const Bytes& topFirstRows)
{
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bitCount = bitCount;
    fields.paletteBytes = bitCount == 8 ? 1024 : 0;
    fields.clrUsed = bitCount == 8 ? 256 : 0;
    // Counts whole bytes per pixel, so bitCount must be a multiple of 8. Widening width first
    // keeps the product in 64 bits.
    const std::int64_t lineBytes = std::int64_t{width} * (bitCount / 8);
    return buildBmp(fields, storedRows(topFirstRows, lineBytes, height));
}

Bytes rle8Bmp(std::int32_t width, std::int32_t height, const Bytes& stream)
{
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bitCount = 8;
    // 1 is BI_RLE8. sizeImage stays at -1, so buildBmp fills in the length of the encoded stream.
    fields.compression = 1;
    fields.paletteBytes = 1024;
    fields.clrUsed = 256;
    return buildBmp(fields, stream);
}

Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes out(size);
    unsigned state = seed * 2654435761U + 1U;
    for (auto& byte : out) {
        state = state * 1103515245U + 12345U;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        byte = static_cast<unsigned char>(state >> 16);
    }
    return out;
}

TempDir::TempDir()
{
    // mkdtemp replaces the six X's in place, so it needs a writable string, which then holds the
    // real name.
    std::string templ = (std::filesystem::temp_directory_path() / "imagecodec-test-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    path_ = templ;
}

TempDir::~TempDir()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const
{
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return file.string();
}

} // namespace bmptest
