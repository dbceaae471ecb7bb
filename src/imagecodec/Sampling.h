// Reduced pictures for previews: every step-th pixel of every step-th row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

// Writes pixels 0, step, 2 step, ... of the `pixels` RGBA pixels at `row` to `out`.
void sampleRgbaRow(const unsigned char* row, std::int64_t pixels, std::int64_t step, unsigned char* out);

// Copies sampled columns [firstColumn, firstColumn + columnCount) of rows of
// a decoded RGBA image (width x height, top row first, packed) sampled every
// `step` rows and columns, starting at sampled row firstRow, to out + i *
// stride.
void copySampledRgba(const unsigned char* image, std::int64_t width, std::int64_t firstRow, std::int64_t rowCount,
                     std::int64_t firstColumn, std::int64_t columnCount, std::int64_t step, unsigned char* out,
                     std::size_t stride);

} // namespace imagecodec::detail
