#include "PixelConvert.h"

namespace imagecodec::detail {

void copySwappingRedBlue(const unsigned char* source, unsigned char* target,
                         std::size_t pixelCount, std::size_t bytesPerPixel)
{
    for (std::size_t i = 0; i < pixelCount; ++i) {
        const std::size_t at = i * bytesPerPixel;
        const unsigned char first = source[at];
        const unsigned char third = source[at + 2];
        target[at] = third;
        target[at + 1] = source[at + 1];
        target[at + 2] = first;
        if (bytesPerPixel == 4) {
            target[at + 3] = source[at + 3];
        }
    }
}

} // namespace imagecodec::detail
