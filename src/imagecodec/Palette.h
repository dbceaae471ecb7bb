// Palettes of 1- to 8-bit images: how many entries a file's palette has and
// reading them into the 256 RGBA colours the expansions (RgbaRows.h) use.
#pragma once

#include "ByteSource.h"
#include "RgbaRows.h"
#include "imagecodec/BmpError.h"

#include <cstdint>

namespace imagecodec::detail {

// Palette entries: blue, green, red (and a fourth byte, unused, except in
// core headers). Indices past the file's palette get this colour.
constexpr std::uint32_t kMaxPaletteEntries = 256;
constexpr std::uint32_t kCoreEntrySize = 3;
constexpr std::uint32_t kEntrySize = 4;
constexpr unsigned char kMissingEntry[4] = {0, 0, 0, 255};  // opaque black

// Entries a palette of `bitCount` bits declares: the header's count when it
// has one and it is 1 to 2^bitCount - 1 (0 and larger counts mean the full
// palette); without a count field (core and short OS/2 headers), as many as
// fit between the palette's start and the pixel data, up to the full palette.
std::int64_t declaredEntries(std::int32_t bitCount, bool hasCount, std::uint32_t count, std::int64_t paletteStart,
                             std::int64_t dataOffset, std::int64_t entrySize);

// Fills `palette` with the colours of the first `entries` entries of
// `entrySize` bytes at `paletteStart`, as far as the file holds them, and
// kMissingEntry after them; `read` is how many the file held. Returns
// BmpError::none or readFailed.
BmpError readPalette(ByteSource& source, std::int64_t paletteStart, std::int64_t entries, std::int64_t entrySize,
                     RgbaPalette& palette, std::int64_t& read);

} // namespace imagecodec::detail
