#include "PixelConvert.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define IMAGECODEC_X86_PATHS 1
#include <immintrin.h>
#endif

namespace imagecodec::detail {

namespace {

// Converts whole pixels from the start; returns the bytes done, a multiple of
// the pixel size. The plain path leaves everything to the plain loops.
using Kernel = std::size_t (*)(const unsigned char* source, unsigned char* target, std::size_t bytes);

// A 16-bit mask channel as 16-bit arithmetic: the value, (pixel >> shift) &
// low, scaled as (value * multiply + add) >> down, which equals value * 255 /
// (2^bits - 1) rounded for every value of its bits. An absent channel has
// low 0, multiply 0 and `add` its constant.
struct Mask16Scale {
    std::uint16_t shift[4];
    std::uint16_t low[4];
    std::uint16_t multiply[4];
    std::uint16_t add[4];
    std::uint16_t down[4];
};

// Per number of bits: multiply, add and shift such that (v * multiply + add)
// >> shift == round(v * 255 / (2^bits - 1)) for every v of that many bits,
// and v * multiply + add stays below 2^16.
struct ScaleSteps {
    std::uint16_t multiply;
    std::uint16_t add;
    std::uint16_t down;
};
constexpr ScaleSteps kScaleSteps[9] = {
    {0, 0, 0}, {255, 0, 0}, {85, 0, 0}, {73, 0, 1}, {17, 0, 0}, {527, 23, 6}, {259, 33, 6}, {129, 0, 6}, {1, 0, 0},
};

constexpr bool scaleStepsAreExact()
{
    for (std::uint32_t bits = 1; bits <= 8; ++bits) {
        const std::uint32_t max = (1U << bits) - 1;
        const ScaleSteps& steps = kScaleSteps[bits];
        for (std::uint32_t v = 0; v <= max; ++v) {
            const std::uint32_t sum = v * steps.multiply + steps.add;
            if (sum >= 65536 || sum >> steps.down != (v * 255 + max / 2) / max) {
                return false;
            }
        }
    }
    return true;
}
static_assert(scaleStepsAreExact(), "the 16-bit scale steps round as the plain scale does");

using Masks16Kernel = std::size_t (*)(const unsigned char* source, unsigned char* target, std::size_t pixels,
                                      const Mask16Scale& scale);

struct Kernels {
    PixelPath path;
    Kernel swapThree;
    Kernel swapFour;
    Kernel streamThree;  // the target does not overlap the source
    Kernel streamFour;
    Kernel opaqueFour;   // the swap with the fourth byte 255
    Kernel expandThree;  // takes and returns pixels, not bytes
    Masks16Kernel masks16;
};

std::size_t none(const unsigned char* /*source*/, unsigned char* /*target*/, std::size_t /*count*/)
{
    return 0;
}

void swapThreeBytePlain(const unsigned char* source, unsigned char* target, std::size_t bytes)
{
    for (std::size_t at = 0; at < bytes; at += 3) {
        const unsigned char first = source[at];
        const unsigned char third = source[at + 2];
        target[at] = third;
        target[at + 1] = source[at + 1];
        target[at + 2] = first;
    }
}

// Whole 32-bit words, written so that the compiler turns the loop into
// vector shifts and masks with plain SSE2.
void swapFourBytePlain(const unsigned char* source, unsigned char* target, std::size_t bytes)
{
    for (std::size_t at = 0; at < bytes; at += 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, source + at, 4);
        v = (v & 0xFF00FF00U) | ((v & 0xFFU) << 16) | ((v >> 16) & 0xFFU);
        std::memcpy(target + at, &v, 4);
    }
}

void swapThreeOrFourPlain(const unsigned char* source, unsigned char* target, std::size_t bytes,
                          std::size_t pixelBytes)
{
    if (pixelBytes == 3) {
        swapThreeBytePlain(source, target, bytes);
    } else {
        swapFourBytePlain(source, target, bytes);
    }
}

void expandThreePlain(const unsigned char* source, unsigned char* target, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i) {
        target[i * 4] = source[i * 3 + 2];
        target[i * 4 + 1] = source[i * 3 + 1];
        target[i * 4 + 2] = source[i * 3];
        target[i * 4 + 3] = 255;
    }
}

void opaqueFourPlain(const unsigned char* source, unsigned char* target, std::size_t bytes)
{
    for (std::size_t at = 0; at < bytes; at += 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, source + at, 4);
        v = (v & 0x0000FF00U) | ((v & 0xFFU) << 16) | ((v >> 16) & 0xFFU) | 0xFF000000U;
        std::memcpy(target + at, &v, 4);
    }
}

void masks16Plain(const unsigned char* source, unsigned char* target, std::size_t pixels, const Mask16Scale& scale)
{
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto pixel = static_cast<std::uint16_t>(source[i * 2] | source[i * 2 + 1] << 8);
        for (std::size_t c = 0; c < 4; ++c) {
            const unsigned value = (pixel >> scale.shift[c]) & scale.low[c];
            target[i * 4 + c] = static_cast<unsigned char>((value * scale.multiply[c] + scale.add[c]) >> scale.down[c]);
        }
    }
}

std::size_t noMasks16(const unsigned char* /*source*/, unsigned char* /*target*/, std::size_t /*count*/,
                      const Mask16Scale& /*scale*/)
{
    return 0;
}

constexpr Kernels kPlain = {PixelPath::plain, none, none, none, none, none, none, noMasks16};

#ifdef IMAGECODEC_X86_PATHS

// Where byte `i` of a vector of `N` bytes comes from when the first and third
// byte of each whole pixel in it change places; bytes after the last whole
// pixel stay.
template <std::size_t N, std::size_t PixelBytes>
constexpr int swapSource(std::size_t i)
{
    if (i >= N / PixelBytes * PixelBytes || i % PixelBytes == 1 || i % PixelBytes == 3) {
        return static_cast<int>(i);
    }
    return static_cast<int>(i % PixelBytes == 0 ? i + 2 : i - 2);
}

// Where byte `j` of a vector of 4-byte red, green, blue, alpha pixels comes
// from in a vector of 3-byte blue, green, red ones; alpha is set apart.
constexpr int expandSource(std::size_t j)
{
    const std::size_t pixel = j / 4;
    const std::size_t channel = j % 4;
    return static_cast<int>(channel == 3 ? pixel * 3 : pixel * 3 + 2 - channel);
}

// Each region compiles the kernels of PixelConvert.inc for one instruction
// set: the compiler's generic vectors become that set's shuffles (pshufb;
// vpshufb with vpermq; vpermb), and only the stores past the caches need
// the set's own intrinsic.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif
#define IMAGECODEC_KERNELS ssse3
#define IMAGECODEC_VECTOR_BYTES 16
#define IMAGECODEC_STREAM_BYTES 16
#define IMAGECODEC_STREAM(p, v) _mm_stream_si128(reinterpret_cast<__m128i*>(p), reinterpret_cast<__m128i>(v))
#include "PixelConvert.inc"
#undef IMAGECODEC_KERNELS
#undef IMAGECODEC_VECTOR_BYTES
#undef IMAGECODEC_STREAM_BYTES
#undef IMAGECODEC_STREAM
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define IMAGECODEC_KERNELS avx2
#define IMAGECODEC_VECTOR_BYTES 32
#define IMAGECODEC_STREAM_BYTES 32
#define IMAGECODEC_STREAM(p, v) _mm256_stream_si256(reinterpret_cast<__m256i*>(p), reinterpret_cast<__m256i>(v))
#include "PixelConvert.inc"
#undef IMAGECODEC_KERNELS
#undef IMAGECODEC_VECTOR_BYTES
#undef IMAGECODEC_STREAM_BYTES
#undef IMAGECODEC_STREAM
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
#endif
#define IMAGECODEC_KERNELS avx512
#define IMAGECODEC_VECTOR_BYTES 64
// Streamed 64-byte vectors measured slower than 32-byte ones.
#define IMAGECODEC_STREAM_BYTES 32
#define IMAGECODEC_STREAM(p, v) _mm256_stream_si256(reinterpret_cast<__m256i*>(p), reinterpret_cast<__m256i>(v))
#include "PixelConvert.inc"
#undef IMAGECODEC_KERNELS
#undef IMAGECODEC_VECTOR_BYTES
#undef IMAGECODEC_STREAM_BYTES
#undef IMAGECODEC_STREAM
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

constexpr Kernels kSsse3 = {PixelPath::ssse3,   ssse3::swapThree,   ssse3::swapFour,
                            ssse3::streamThree, ssse3::streamFour,  ssse3::opaqueFour,
                            ssse3::expandThree, ssse3::masks16};
constexpr Kernels kAvx2 = {PixelPath::avx2,   avx2::swapThree,   avx2::swapFour, avx2::streamThree,
                           avx2::streamFour,  avx2::opaqueFour,  avx2::expandThree, avx2::masks16};
constexpr Kernels kAvx512 = {PixelPath::avx512,   avx512::swapThree,   avx512::swapFour,
                             avx512::streamThree, avx512::streamFour,  avx512::opaqueFour,
                             avx512::expandThree, avx512::masks16};

bool runs(PixelPath path)
{
    switch (path) {
    case PixelPath::plain:
        return true;
    case PixelPath::ssse3:
        return __builtin_cpu_supports("ssse3");
    case PixelPath::avx2:
        return __builtin_cpu_supports("avx2");
    case PixelPath::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    }
    return false;
}

const Kernels* kernelsFor(PixelPath path)
{
    switch (path) {
    case PixelPath::plain:
        return &kPlain;
    case PixelPath::ssse3:
        return &kSsse3;
    case PixelPath::avx2:
        return &kAvx2;
    case PixelPath::avx512:
        return &kAvx512;
    }
    return &kPlain;
}

constexpr PixelPath kAllPaths[] = {PixelPath::plain, PixelPath::ssse3, PixelPath::avx2, PixelPath::avx512};

#else

bool runs(PixelPath path)
{
    return path == PixelPath::plain;
}

const Kernels* kernelsFor(PixelPath)
{
    return &kPlain;
}

constexpr PixelPath kAllPaths[] = {PixelPath::plain};

#endif

// Null until the first conversion or usePixelPath.
std::atomic<const Kernels*> activeKernels{nullptr};

const Kernels& kernels()
{
    const Kernels* chosen = activeKernels.load(std::memory_order_relaxed);
    if (chosen == nullptr) {
        PixelPath best = PixelPath::plain;
        for (const PixelPath path : kAllPaths) {
            best = runs(path) ? path : best;
        }
        // A path set meanwhile by usePixelPath wins.
        const Kernels* expected = nullptr;
        chosen = kernelsFor(best);
        if (!activeKernels.compare_exchange_strong(expected, chosen, std::memory_order_relaxed)) {
            chosen = expected;
        }
    }
    return *chosen;
}

} // namespace

void copySwappingRedBlue(const unsigned char* source, unsigned char* target, std::size_t pixelCount,
                         std::size_t bytesPerPixel, Stores stores)
{
    const Kernels& k = kernels();
    const bool streamed = stores == Stores::streamed && source != target;
    const Kernel kernel = bytesPerPixel == 3 ? (streamed ? k.streamThree : k.swapThree)
                                             : (streamed ? k.streamFour : k.swapFour);
    const std::size_t bytes = pixelCount * bytesPerPixel;
    const std::size_t done = kernel(source, target, bytes);
    swapThreeOrFourPlain(source + done, target + done, bytes - done, bytesPerPixel);
}

void expandToOpaqueRgba(const unsigned char* source, unsigned char* target, std::size_t pixelCount,
                        std::size_t sourceBytes)
{
    const Kernels& k = kernels();
    if (sourceBytes == 3) {
        const std::size_t done = k.expandThree(source, target, pixelCount);
        expandThreePlain(source + done * 3, target + done * 4, pixelCount - done);
    } else {
        const std::size_t bytes = pixelCount * 4;
        const std::size_t done = k.opaqueFour(source, target, bytes);
        opaqueFourPlain(source + done, target + done, bytes - done);
    }
}

bool expandMasks16ToRgba(const unsigned char* source, unsigned char* target, std::size_t pixelCount,
                         const Mask16Channel (&channels)[4])
{
    Mask16Scale scale{};
    for (std::size_t c = 0; c < 4; ++c) {
        const Mask16Channel& channel = channels[c];
        if (channel.bits > 8 || (channel.bits > 0 && channel.shift + channel.bits > 16)) {
            return false;
        }
        const ScaleSteps& steps = kScaleSteps[channel.bits];
        scale.shift[c] = static_cast<std::uint16_t>(channel.bits == 0 ? 0 : channel.shift);
        scale.low[c] = static_cast<std::uint16_t>((1U << channel.bits) - 1);
        scale.multiply[c] = steps.multiply;
        scale.add[c] = channel.bits == 0 ? channel.absent : steps.add;
        scale.down[c] = steps.down;
    }
    const std::size_t done = kernels().masks16(source, target, pixelCount, scale);
    masks16Plain(source + done * 2, target + done * 4, pixelCount - done, scale);
    return true;
}

const char* pixelPathName(PixelPath path)
{
    switch (path) {
    case PixelPath::plain:
        return "plain";
    case PixelPath::ssse3:
        return "SSSE3";
    case PixelPath::avx2:
        return "AVX2";
    case PixelPath::avx512:
        return "AVX-512";
    }
    return "unknown";
}

std::vector<PixelPath> supportedPixelPaths()
{
    std::vector<PixelPath> paths;
    for (const PixelPath path : kAllPaths) {
        if (runs(path)) {
            paths.push_back(path);
        }
    }
    return paths;
}

bool usePixelPath(PixelPath path)
{
    if (!runs(path)) {
        return false;
    }
    activeKernels.store(kernelsFor(path), std::memory_order_relaxed);
    return true;
}

PixelPath activePixelPath()
{
    return kernels().path;
}

} // namespace imagecodec::detail
