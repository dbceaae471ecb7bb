/*
 * Thins RGBA images by copying whole 4-byte pixels, with sampled row and column numbers scaled by
 * the step to find their source.
 */
#include "Sampling.h"

#include <cstring>

namespace imagecodec::detail {

void sampleRgbaRow(const unsigned char* row, std::int64_t pixels, std::int64_t step, unsigned char* out)
{
    // At step 1 the pixels are contiguous, so one block copy serves.
    if (step == 1) {
        std::memcpy(out, row, static_cast<std::size_t>(pixels * 4));
        return;
    }
    for (std::int64_t from = 0, to = 0; from < pixels; from += step, ++to) {
        std::memcpy(out + to * 4, row + from * 4, 4);
    }
}

void copySampledRgba(const unsigned char* image, std::int64_t width, std::int64_t firstRow, std::int64_t rowCount,
                     std::int64_t firstColumn, std::int64_t columnCount, std::int64_t step, unsigned char* out,
                     std::size_t stride)
{
    if (columnCount == 0) {
        return;
    }
    for (std::int64_t i = 0; i < rowCount; ++i) {
        // The span ends just past the last sampled pixel, not a full step later: 3 columns at step
        // 4 span 9 pixels, yielding 0, 4 and 8.
        sampleRgbaRow(image + ((firstRow + i) * step * width + firstColumn * step) * 4, (columnCount - 1) * step + 1,
                      step, out + static_cast<std::size_t>(i) * stride);
    }
}

} // namespace imagecodec::detail
