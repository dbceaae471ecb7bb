// Row conversions from every stored pixel format to straight RGBA, 8 bits a
// channel. Each converts `count` pixels of one row and touches no byte
// outside the buffers' sizes: it converts fewer pixels when `sourceSize` or
// `targetSize` hold fewer, and returns how many it converted. The 24- and
// 32-bit ones take the vector paths of PixelConvert; the others are plain
// loops, kept apart so that vector versions can take their places one by one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

// 256 colours of red, green, blue and alpha: a palette in the form the
// expansions read, every index defined.
using RgbaPalette = std::array<unsigned char, std::size_t{256} * 4>;

// One channel of a bit-mask pixel: value = (pixel & mask) >> shift, of
// `bits` bits, scaled to 8 bits as value * 255 / (2^bits - 1), rounded.
// bits == 0 is an absent channel, which reads as `absent`.
struct MaskChannel {
    std::uint32_t mask = 0;
    std::int32_t shift = 0;
    std::int32_t bits = 0;
    std::uint8_t absent = 0;
    // The scaled value of every value of up to 8 bits; wider channels divide.
    std::array<std::uint8_t, 256> scale{};
};

// Red, green, blue and alpha channels of 16- or 32-bit pixels.
struct MaskSet {
    std::array<MaskChannel, 4> channels;
};

// Fills `channel` for `mask` (contiguous or 0), absent reading as `absent`.
void setMaskChannel(MaskChannel& channel, std::uint32_t mask, std::uint8_t absent);

// The value v of a channel of `bits` bits (1 to 32) scaled exactly to 8 bits.
std::uint8_t scaleChannel(std::uint32_t value, std::int32_t bits);

// 24 bits: blue, green, red; opaque.
std::size_t bgrToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                      std::size_t targetSize, std::size_t count);
// 32 bits: blue, green, red and a byte that is not alpha; opaque.
std::size_t bgrxToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                       std::size_t targetSize, std::size_t count);
// 32 bits: blue, green, red, alpha.
std::size_t bgraToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                       std::size_t targetSize, std::size_t count);

// Indexed: 1, 2, 4 or 8 bits a pixel, the first pixel in the highest bits of
// the first byte.
std::size_t palette1ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                           std::size_t targetSize, std::size_t count, const RgbaPalette& palette);
std::size_t palette2ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                           std::size_t targetSize, std::size_t count, const RgbaPalette& palette);
std::size_t palette4ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                           std::size_t targetSize, std::size_t count, const RgbaPalette& palette);
std::size_t palette8ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                           std::size_t targetSize, std::size_t count, const RgbaPalette& palette);

// Bit masks over little-endian 16- or 32-bit pixels.
std::size_t masks16ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                          std::size_t targetSize, std::size_t count, const MaskSet& masks);
std::size_t masks32ToRgba(const unsigned char* source, std::size_t sourceSize, unsigned char* target,
                          std::size_t targetSize, std::size_t count, const MaskSet& masks);

} // namespace imagecodec::detail
