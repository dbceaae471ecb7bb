/*
 * Works out how many palette entries a bitmap should have, then reads those present into a table
 * of four-byte RGBA entries.
 */
#include "Palette.h"

#include <algorithm>
#include <cstring>

namespace imagecodec::detail {

std::int64_t declaredEntries(std::int32_t bitCount, bool hasCount, std::uint32_t count, std::int64_t paletteStart,
                             std::int64_t dataOffset, std::int64_t entrySize)
{
    const std::int64_t most = std::int64_t{1} << bitCount;
    if (!hasCount) {
        // Without a count the gap up to dataOffset decides: 4 bits, 3-byte entries and a 30-byte
        // gap give min(16, 10) = 10.
        return dataOffset > paletteStart ? std::min(most, (dataOffset - paletteStart) / entrySize) : most;
    }
    return count != 0 && count < most ? count : most;
}

BmpError readPalette(ByteSource& source, std::int64_t paletteStart, std::int64_t entries, std::int64_t entrySize,
                     RgbaPalette& palette, std::int64_t& read)
{
    // Filled first, so that entries the file lacks hold kMissingEntry.
    for (std::size_t i = 0; i < kMaxPaletteEntries; ++i) {
        std::memcpy(palette.data() + i * 4, kMissingEntry, 4);
    }
    const std::int64_t inFile = std::max<std::int64_t>(source.size() - paletteStart, 0) / entrySize;
    const std::int64_t wanted = std::min({entries, inFile, std::int64_t{kMaxPaletteEntries}});
    unsigned char bytes[kMaxPaletteEntries * kEntrySize];
    const std::int64_t got =
        wanted == 0 ? 0 : source.readAt(bytes, static_cast<std::size_t>(wanted * entrySize), paletteStart);
    if (got < 0) {
        return BmpError::readFailed;
    }
    // A cut-off last entry is dropped: 10 bytes of 4-byte entries give 2.
    read = got / entrySize;
    for (std::int64_t i = 0; i < read; ++i) {
        unsigned char* entry = palette.data() + i * 4;
        // The file stores blue first; a fourth byte, if present, is ignored.
        entry[0] = bytes[i * entrySize + 2];
        entry[1] = bytes[i * entrySize + 1];
        entry[2] = bytes[i * entrySize];
        entry[3] = 255;
    }
    return BmpError::none;
}

} // namespace imagecodec::detail
