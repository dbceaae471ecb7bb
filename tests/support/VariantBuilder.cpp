/*
 * Builds BMP files in memory from a set of header fields, including headers too short for some
 * fields and offsets that do not match the layout. The parts are laid down in file order: headers,
 * masks, palette, filler, pixel data, trailer. The data offset and the file size are written back
 * into the file header once they are known.
 */
#include "VariantBuilder.h"

namespace bmptest {

namespace {

// Writes the low bytes of value, lowest first, and grows the buffer with zeros if needed; at equal
// to the size therefore appends.
void putAt(Bytes& out, std::size_t at, std::uint32_t value, int bytes)
{
    if (out.size() < at + static_cast<std::size_t>(bytes)) {
        out.resize(at + static_cast<std::size_t>(bytes), 0);
    }
    for (int k = 0; k < bytes; ++k) {
        out[at + static_cast<std::size_t>(k)] = static_cast<unsigned char>((value >> (8 * k)) & 0xFF);
    }
}

} // namespace

Bytes variantBmp(const VariantFields& f, const Bytes& data, const Bytes& trailer)
{
    Bytes out(14 + f.headerSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    putAt(out, 14, f.headerSize, 4);
    if (f.headerSize == 12) {
        putAt(out, 18, static_cast<std::uint32_t>(f.width), 2);
        putAt(out, 20, static_cast<std::uint32_t>(f.height), 2);
        putAt(out, 22, 1, 2);
        putAt(out, 24, static_cast<std::uint16_t>(f.bitCount), 2);
    } else {
        // Fields a short header cannot hold are left out.
        auto field = [&](std::uint32_t at, std::uint32_t value, int bytes) {
            // A 16-byte header keeps the bit count, which ends at 16, but drops the compression,
            // which would end at 20.
            if (at + static_cast<std::uint32_t>(bytes) <= f.headerSize) {
                putAt(out, 14 + at, value, bytes);
            }
        };
        field(4, static_cast<std::uint32_t>(f.width), 4);
        field(8, static_cast<std::uint32_t>(f.height), 4);
        field(12, 1, 2);
        field(14, static_cast<std::uint16_t>(f.bitCount), 2);
        field(16, f.compression, 4);
        field(20, f.sizeImage, 4);
        field(32, f.clrUsed, 4);
        if (!f.masksAfter) {
            for (std::size_t i = 0; i < f.masks.size(); ++i) {
                field(static_cast<std::uint32_t>(40 + 4 * i), f.masks[i], 4);
            }
        }
        field(56, f.csType, 4);
        field(112, f.profileData, 4);
        field(116, f.profileSize, 4);
    }
    if (f.masksAfter) {
        for (const std::uint32_t mask : f.masks) {
            putAt(out, out.size(), mask, 4);
        }
    }
    out.insert(out.end(), f.palette.begin(), f.palette.end());
    // A negative dataOffset means right after the palette. A larger one than the bytes so far adds
    // zero filler; a smaller one is stored as given and the data still goes at the end.
    const std::int64_t offset = f.dataOffset >= 0 ? f.dataOffset : static_cast<std::int64_t>(out.size());
    if (static_cast<std::int64_t>(out.size()) < offset) {
        out.resize(static_cast<std::size_t>(offset), 0);
    }
    putAt(out, 10, static_cast<std::uint32_t>(offset), 4);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    putAt(out, 2, static_cast<std::uint32_t>(out.size()), 4);
    return out;
}

// Takes colours as 0xRRGGBB and stores blue first: 0xFF8000 becomes 00 80 FF, plus a zero byte
// when entrySize is 4.
Bytes paletteOf(const std::vector<std::uint32_t>& rgb, std::size_t entrySize)
{
    Bytes out;
    for (const std::uint32_t colour : rgb) {
        out.push_back(static_cast<unsigned char>(colour & 0xFF));
        out.push_back(static_cast<unsigned char>((colour >> 8) & 0xFF));
        out.push_back(static_cast<unsigned char>((colour >> 16) & 0xFF));
        if (entrySize == 4) {
            out.push_back(0);
        }
    }
    return out;
}

} // namespace bmptest
