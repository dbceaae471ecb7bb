// Bit masks of 16- and 32-bit pixels: the defaults where a file has none,
// and the checks a file's own masks must pass. Their expansion to RGBA is
// in RgbaRows.h.
#pragma once

#include "imagecodec/BmpError.h"

#include <cstdint>

namespace imagecodec::detail {

// Masks of uncompressed 16- and 32-bit pixels without bit fields.
constexpr std::uint32_t kDefault16Red = 0x7C00;
constexpr std::uint32_t kDefault16Green = 0x03E0;
constexpr std::uint32_t kDefault16Blue = 0x001F;
constexpr std::uint32_t kDefault32Red = 0x00FF0000;
constexpr std::uint32_t kDefault32Green = 0x0000FF00;
constexpr std::uint32_t kDefault32Blue = 0x000000FF;

// Red, green, blue and alpha masks in that order.
using Masks = std::uint32_t[4];

// The masks of uncompressed pixels of `bitCount` bits without bit fields:
// 5-5-5 for 16 bits, 8-8-8 for 32 bits (the fourth byte is not alpha), none
// for other depths.
void defaultMasks(std::int32_t bitCount, Masks& masks);

// True for 0 and for masks whose set bits are one run.
bool isContiguous(std::uint32_t mask);

// BmpError::none, or badBitMasks when a mask is not contiguous, has bits
// outside a pixel of `bitCount` bits, or shares bits with another.
BmpError checkMasks(const Masks& masks, std::int32_t bitCount);

} // namespace imagecodec::detail
