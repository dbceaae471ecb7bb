/*
 * Supplies default channel masks and tests given ones by bit arithmetic alone, gathering the bits
 * already taken to find overlaps.
 */
#include "BitMasks.h"

#include <bit>

namespace imagecodec::detail {

void defaultMasks(std::int32_t bitCount, Masks& masks)
{
    masks[0] = masks[1] = masks[2] = masks[3] = 0;
    if (bitCount == 16) {
        masks[0] = kDefault16Red;
        masks[1] = kDefault16Green;
        masks[2] = kDefault16Blue;
    } else if (bitCount == 32) {
        masks[0] = kDefault32Red;
        masks[1] = kDefault32Green;
        masks[2] = kDefault32Blue;
    }
}

bool isContiguous(std::uint32_t mask)
{
    // countr_zero(0) is 32, and shifting a 32-bit value that far is undefined, so zero leaves
    // first.
    if (mask == 0) {
        return true;
    }
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    // Adding 1 to a single run clears it: 0x1F & 0x20 is 0, while 0x05 & 0x06 leaves 0x04.
    return (shifted & (shifted + 1)) == 0;
}

BmpError checkMasks(const Masks& masks, std::int32_t bitCount)
{
    const std::uint64_t pixelBits = bitCount == 16 ? 0xFFFFU : 0xFFFFFFFFU;
    std::uint32_t seen = 0;
    for (const std::uint32_t mask : masks) {
        if (!isContiguous(mask) || (mask & ~pixelBits) != 0 || (mask & seen) != 0) {
            return BmpError::badBitMasks;
        }
        seen |= mask;
    }
    return BmpError::none;
}

} // namespace imagecodec::detail
