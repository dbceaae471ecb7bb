// Builds BMP files of every header variant byte by byte: OS/2 and Windows
// headers of any size, bit masks in the header or after it, palettes of
// 3- or 4-byte entries as given, and an embedded profile.
#pragma once

#include "BmpBuilder.h"

#include <cstdint>
#include <vector>

namespace bmptest {

struct VariantFields {
    std::uint32_t headerSize = 40;  // 12: the core layout with 16-bit sizes
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::uint32_t clrUsed = 0;
    // Red, green, blue (and alpha) masks: in a header of 52 bytes or more
    // (alpha from 56) unless `masksAfter`, else right after the header.
    std::vector<std::uint32_t> masks;
    bool masksAfter = false;
    Bytes palette;                  // entry bytes as stored, after header and masks
    std::int64_t dataOffset = -1;   // -1: right after the palette
    std::uint32_t csType = 0;       // headers of 108 bytes and more
    std::uint32_t profileData = 0;  // 124 bytes: from the info header's start
    std::uint32_t profileSize = 0;
};

// The header, masks, palette, `data` at the data offset, then `trailer`.
Bytes variantBmp(const VariantFields& fields, const Bytes& data, const Bytes& trailer = {});

// Palette entries (blue, green, red, and a 0 for 4-byte entries) of
// colours given as 0xRRGGBB.
Bytes paletteOf(const std::vector<std::uint32_t>& rgb, std::size_t entrySize = 4);

} // namespace bmptest
