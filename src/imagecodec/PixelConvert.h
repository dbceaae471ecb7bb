// Per-row pixel conversions shared by the loader, the decoder, the writer and
// the pixel operations. Each conversion has a plain path and, on x86, paths
// for wider vector instruction sets; the widest one the processor runs is
// chosen on first use, so one binary runs on every x86-64 processor. Every
// path gives the same bytes as the plain one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imagecodec::detail {

// How a conversion writes its target.
enum class Stores : std::uint8_t {
    cached,    // through the caches, as ordinary stores: for output read soon
    streamed,  // past the caches where the path can: for output much larger
               // than the caches, which would evict it before it is read
};

// Copies `pixelCount` pixels of `bytesPerPixel` (3 or 4) bytes from `source`
// to `target`, exchanging the first and third byte of each. `source` and
// `target` are either the same buffer or do not overlap; each holds
// pixelCount * bytesPerPixel bytes, and nothing past them is read or written.
// In place, the stores are always cached.
void copySwappingRedBlue(const unsigned char* source, unsigned char* target, std::size_t pixelCount,
                         std::size_t bytesPerPixel, Stores stores = Stores::cached);

// Writes `pixelCount` pixels of red, green, blue and alpha 255 to `target`
// from pixels of blue, green, red (`sourceBytes` 3) or of blue, green, red
// and a byte that is not alpha (4) at `source`. `source` holds pixelCount *
// sourceBytes bytes and `target` pixelCount * 4, and they do not overlap;
// nothing past them is read or written.
void expandToOpaqueRgba(const unsigned char* source, unsigned char* target, std::size_t pixelCount,
                        std::size_t sourceBytes);

// One channel of little-endian 16-bit pixels for expandMasks16ToRgba: the
// value (pixel >> shift) & (2^bits - 1), scaled to 8 bits as value * 255 /
// (2^bits - 1) rounded to nearest; bits 0 is a channel the pixels lack,
// which reads as `absent`.
struct Mask16Channel {
    std::uint32_t shift = 0;
    std::uint32_t bits = 0;
    std::uint8_t absent = 0;
};

// Writes `pixelCount` pixels of red, green, blue and alpha (channels[0] to
// [3]) to `target` from the 16-bit pixels at `source`. `source` holds
// pixelCount * 2 bytes and `target` pixelCount * 4, not overlapping. Returns
// false and writes nothing when a channel has more than 8 bits or reaches
// past bit 15.
bool expandMasks16ToRgba(const unsigned char* source, unsigned char* target, std::size_t pixelCount,
                         const Mask16Channel (&channels)[4]);

// The instruction sets the conversions have a path for, plainest first.
enum class PixelPath : std::uint8_t {
    plain,   // any processor
    ssse3,   // x86: 16-byte shuffles
    avx2,    // x86: 32-byte shuffles
    avx512,  // x86: 64-byte byte permutes (AVX-512 BW and VBMI)
};

const char* pixelPathName(PixelPath path);

// The paths this build has that this processor runs, plainest first. The
// last one is what the conversions use unless usePixelPath said otherwise.
std::vector<PixelPath> supportedPixelPaths();

// Makes every conversion take `path` from now on, so that the tests, the fuzz
// replay and the benchmark can hold each path to the plain one. Returns false
// and changes nothing when `path` is not among supportedPixelPaths(). Safe to
// call while other threads convert; they pick the new path up on their next
// call.
bool usePixelPath(PixelPath path);

// The path the conversions take now.
PixelPath activePixelPath();

} // namespace imagecodec::detail
