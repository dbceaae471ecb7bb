#include "PixelConvert.h"

#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define IMAGECODEC_HAVE_SSSE3_PATH 1
#include <immintrin.h>
#endif

namespace imagecodec::detail {

namespace {

void swapThreeByteScalar(const unsigned char* source, unsigned char* target, std::size_t pixelCount)
{
    for (std::size_t at = 0; at < pixelCount * 3; at += 3) {
        const unsigned char first = source[at];
        const unsigned char third = source[at + 2];
        target[at] = third;
        target[at + 1] = source[at + 1];
        target[at + 2] = first;
    }
}

// Whole 32-bit words, written so that the compiler turns the loop into
// vector shifts and masks with plain SSE2.
void swapFourByteScalar(const unsigned char* source, unsigned char* target, std::size_t pixelCount)
{
    for (std::size_t i = 0; i < pixelCount; ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, source + i * 4, 4);
        v = (v & 0xFF00FF00U) | ((v & 0xFFU) << 16) | ((v >> 16) & 0xFFU);
        std::memcpy(target + i * 4, &v, 4);
    }
}

#ifdef IMAGECODEC_HAVE_SSSE3_PATH

// Four pixels per 16-byte load, loads 12 bytes apart: the shuffle keeps
// bytes 12 to 15 as they are, and the next store, which is always later and
// higher, rewrites them. So source == target is safe. Returns pixels done.
__attribute__((target("ssse3"))) std::size_t swapThreeByteSsse3(const unsigned char* source,
                                                                  unsigned char* target, std::size_t pixelCount)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    const std::size_t bytes = pixelCount * 3;
    std::size_t at = 0;
    for (; at + 52 <= bytes; at += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at + 12));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at + 24));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at + 36));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at), _mm_shuffle_epi8(a, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at + 12), _mm_shuffle_epi8(b, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at + 24), _mm_shuffle_epi8(c, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at + 36), _mm_shuffle_epi8(d, order));
    }
    for (; at + 16 <= bytes; at += 12) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at), _mm_shuffle_epi8(a, order));
    }
    return at / 3;
}

__attribute__((target("ssse3"))) std::size_t swapFourByteSsse3(const unsigned char* source, unsigned char* target,
                                                                 std::size_t pixelCount)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    std::size_t i = 0;
    for (; i + 4 <= pixelCount; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * 4), _mm_shuffle_epi8(a, order));
    }
    return i;
}

bool hasSsse3()
{
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}

#endif

} // namespace

void copySwappingRedBlue(const unsigned char* source, unsigned char* target, std::size_t pixelCount,
                         std::size_t bytesPerPixel)
{
    std::size_t done = 0;
#ifdef IMAGECODEC_HAVE_SSSE3_PATH
    if (hasSsse3()) {
        done = bytesPerPixel == 3 ? swapThreeByteSsse3(source, target, pixelCount)
                                  : swapFourByteSsse3(source, target, pixelCount);
    }
#endif
    const std::size_t offset = done * bytesPerPixel;
    if (bytesPerPixel == 3) {
        swapThreeByteScalar(source + offset, target + offset, pixelCount - done);
    } else {
        swapFourByteScalar(source + offset, target + offset, pixelCount - done);
    }
}

} // namespace imagecodec::detail
