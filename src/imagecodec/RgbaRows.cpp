/*
 * Turns a row of palette, blue-green-red or bit-mask pixels into 8-bit RGBA. Each conversion first
 * cuts the pixel count to what both buffers hold whole and returns that number, so a short buffer
 * gives fewer pixels instead of an overrun. Blue-green-red layouts, and 16-bit masks whose
 * channels have at most 8 bits, go to the kernels of PixelConvert; palettes and the remaining
 * masks are expanded here. setMaskChannel has to prepare a mask's channels beforehand, because the
 * mask conversions rely on the shift, bit count and scale table it derives.
 */
#include "RgbaRows.h"

#include "PixelConvert.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace imagecodec::detail {

namespace {

// Pixels that both buffers hold whole.
std::size_t fitting(std::size_t count, std::size_t sourceSize, std::size_t sourceBits, std::size_t targetSize)
{
    // Both divisions round down, dropping partial pixels: 10 source bytes of 24-bit pixels give 80
    // / 24 = 3, and a 13-byte target also holds 3, so a count of 5 becomes 3.
    return std::min({count, sourceSize * 8 / sourceBits, targetSize / 4});
}

// Whole source bytes go a byte at a time with shifts fixed at compile time
// (no per-pixel index arithmetic); the pixels of a last partial byte follow.
template <std::size_t Bits>
std::size_t paletteToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                          std::size_t targetSize, std::size_t count, const RgbaPalette& palette)
{
    const std::size_t n = fitting(count, sourceSize, Bits, targetSize);
    constexpr std::size_t perByte = 8 / Bits;
    constexpr unsigned valueMask = (1U << Bits) - 1;
    const unsigned char* colours = palette.data();
    // With 1-bit pixels and n = 13, one whole byte covers 8 pixels and the last loop does the
    // other 5.
    const std::size_t whole = n / perByte;
    if constexpr (Bits < 4) {
        // The pixels of each of the 16 nibbles, built once a row, so a nibble
        // is one copy of 8 or 16 bytes.
        constexpr std::size_t nibbleBytes = 4 / Bits * 4;
        unsigned char nibbles[16][nibbleBytes];
        for (unsigned v = 0; v < 16; ++v) {
            for (std::size_t k = 0; k < 4 / Bits; ++k) {
                // The leftmost pixel sits in the highest bits. For 2-bit pixels, nibble 0110 gives
                // index 1 (shift 2) and then index 2 (shift 0).
                const unsigned index = (v >> (4 - Bits * (k + 1))) & valueMask;
                std::memcpy(&nibbles[v][k * 4], colours + std::size_t{index} * 4, 4);
            }
        }
        for (std::size_t b = 0; b < whole; ++b) {
            unsigned char* out = target + b * perByte * 4;
            std::memcpy(out, nibbles[source[b] >> 4], nibbleBytes);
            std::memcpy(out + nibbleBytes, nibbles[source[b] & 15U], nibbleBytes);
        }
    } else if constexpr (Bits == 4) {
        for (std::size_t b = 0; b < whole; ++b) {
            // Both colours are gathered first so that the target gets them in one 8-byte copy.
            std::uint32_t pair[2];
            std::memcpy(&pair[0], colours + std::size_t{static_cast<unsigned>(source[b] >> 4)} * 4, 4);
            std::memcpy(&pair[1], colours + std::size_t{source[b] & 15U} * 4, 4);
            std::memcpy(target + b * 8, pair, 8);
        }
    } else {
        // No range check is needed: a byte reaches at most index 255 and the palette has 256
        // colours.
        for (std::size_t i = 0; i < whole; ++i) {
            std::memcpy(target + i * 4, colours + std::size_t{source[i]} * 4, 4);
        }
    }
    // Does nothing for 8-bit pixels, where whole equals n. For 1-bit pixels, the fifth pixel of a
    // byte (i % 8 = 4) is taken with shift 3.
    for (std::size_t i = whole * perByte; i < n; ++i) {
        const auto shift = static_cast<unsigned>(8 - Bits * (i % perByte + 1));
        const std::size_t index = static_cast<unsigned>(source[i / perByte] >> shift) & valueMask;
        std::memcpy(target + i * 4, colours + index * 4, 4);
    }
    return n;
}

inline std::uint8_t channelValue(const MaskChannel& channel, std::uint32_t pixel)
{
    // Has to come first, since setMaskChannel computes no scale entries for an empty mask.
    if (channel.bits == 0) {
        return channel.absent;
    }
    const std::uint32_t value = (pixel & channel.mask) >> channel.shift;
    // The table is filled only for channels of up to 8 bits; wider ones are scaled for each pixel.
    return channel.bits <= 8 ? channel.scale[value] : scaleChannel(value, channel.bits);
}

template <std::size_t Bytes>
std::size_t masksToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                        std::size_t targetSize, std::size_t count, const MaskSet& masks)
{
    const std::size_t n = fitting(count, sourceSize, Bytes * 8, targetSize);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t pixel = 0;
        // Building the value from single bytes, lowest first, gives the file's little-endian pixel
        // on any processor and needs no alignment of source.
        for (std::size_t k = 0; k < Bytes; ++k) {
            pixel |= static_cast<std::uint32_t>(source[i * Bytes + k]) << (8 * k);
        }
        for (std::size_t c = 0; c < 4; ++c) {
            target[i * 4 + c] = channelValue(masks.channels[c], pixel);
        }
    }
    return n;
}

} // namespace

// Scales to 0..255, rounding to nearest by adding half the divisor: value 16 of 5 bits gives (4080
// + 15) / 31 = 132. `bits` must be at least 1, or max is 0 and the division fails. The 64-bit
// arithmetic allows for 32-bit channels, where both the shift and value * 255 would not fit 32
// bits.
std::uint8_t scaleChannel(std::uint32_t value, std::int32_t bits)
{
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + max / 2) / max);
}

void setMaskChannel(MaskChannel& channel, std::uint32_t mask, std::uint8_t absent)
{
    // Clears what an earlier mask left behind, which matters most for an empty mask, as it returns
    // before shift and bits are set.
    channel = MaskChannel{};
    channel.mask = mask;
    channel.absent = absent;
    if (mask == 0) {
        return;
    }
    // Mask 0xF800 gives shift 11 and 5 bits, so 32 table entries. This counts on the set bits
    // being adjacent: only then does the shifted value stay below 2^bits and within the entries
    // filled here.
    channel.shift = std::countr_zero(mask);
    channel.bits = std::popcount(mask);
    if (channel.bits <= 8) {
        const std::uint32_t values = std::uint32_t{1} << channel.bits;
        for (std::uint32_t v = 0; v < values; ++v) {
            channel.scale[v] = scaleChannel(v, channel.bits);
        }
    }
}

std::size_t bgrToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                      std::size_t targetSize, std::size_t count)
{
    const std::size_t n = fitting(count, sourceSize, 24, targetSize);
    expandToOpaqueRgba(source, target, n, 3);
    return n;
}

std::size_t bgrxToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                       std::size_t targetSize, std::size_t count)
{
    const std::size_t n = fitting(count, sourceSize, 32, targetSize);
    expandToOpaqueRgba(source, target, n, 4);
    return n;
}

std::size_t bgraToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                       std::size_t targetSize, std::size_t count)
{
    const std::size_t n = fitting(count, sourceSize, 32, targetSize);
    // Unlike bgrxToRgba, this keeps the fourth byte, which becomes the alpha.
    copySwappingRedBlue(source, target, n, 4);
    return n;
}

std::size_t palette1ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                           std::size_t targetSize, std::size_t count, const RgbaPalette& palette)
{
    return paletteToRgba<1>(source, sourceSize, target, targetSize, count, palette);
}

std::size_t palette2ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                           std::size_t targetSize, std::size_t count, const RgbaPalette& palette)
{
    return paletteToRgba<2>(source, sourceSize, target, targetSize, count, palette);
}

std::size_t palette4ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                           std::size_t targetSize, std::size_t count, const RgbaPalette& palette)
{
    return paletteToRgba<4>(source, sourceSize, target, targetSize, count, palette);
}

std::size_t palette8ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                           std::size_t targetSize, std::size_t count, const RgbaPalette& palette)
{
    return paletteToRgba<8>(source, sourceSize, target, targetSize, count, palette);
}

std::size_t masks16ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                          std::size_t targetSize, std::size_t count, const MaskSet& masks)
{
    Mask16Channel channels[4];
    for (std::size_t c = 0; c < 4; ++c) {
        const MaskChannel& channel = masks.channels[c];
        // The scale table is not passed on, as expandMasks16ToRgba scales with multiply, add and
        // shift steps of its own.
        channels[c] = {static_cast<std::uint32_t>(channel.shift), static_cast<std::uint32_t>(channel.bits),
                       channel.absent};
    }
    const std::size_t n = fitting(count, sourceSize, 16, targetSize);
    // A refusal comes before anything is written, so the general loop can start again from the
    // first pixel. A 10-bit channel, for example, ends up there.
    if (expandMasks16ToRgba(source, target, n, channels)) {
        return n;
    }
    return masksToRgba<2>(source, sourceSize, target, targetSize, count, masks);
}

std::size_t masks32ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                          std::size_t targetSize, std::size_t count, const MaskSet& masks)
{
    // Every 32-bit mask layout takes the general loop, since expandMasks16ToRgba reads only
    // two-byte pixels.
    return masksToRgba<4>(source, sourceSize, target, targetSize, count, masks);
}

} // namespace imagecodec::detail
