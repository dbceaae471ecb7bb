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

struct Kernels {
    PixelPath path;
    Kernel swapThree;
    Kernel swapFour;
    Kernel streamThree;  // the target does not overlap the source
    Kernel streamFour;
};

std::size_t none(const unsigned char*, unsigned char*, std::size_t)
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

constexpr Kernels kPlain = {PixelPath::plain, none, none, none, none};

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

constexpr Kernels kSsse3 = {PixelPath::ssse3, ssse3::swapThree, ssse3::swapFour, ssse3::streamThree,
                            ssse3::streamFour};
constexpr Kernels kAvx2 = {PixelPath::avx2, avx2::swapThree, avx2::swapFour, avx2::streamThree, avx2::streamFour};
constexpr Kernels kAvx512 = {PixelPath::avx512, avx512::swapThree, avx512::swapFour, avx512::streamThree,
                             avx512::streamFour};

bool runs(PixelPath path)
{
    switch (path) {
    case PixelPath::plain:
        return true;
    case PixelPath::ssse3:
        return __builtin_cpu_supports("ssse3") != 0;
    case PixelPath::avx2:
        return __builtin_cpu_supports("avx2") != 0;
    case PixelPath::avx512:
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vbmi") != 0;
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
