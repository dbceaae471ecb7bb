// Rectangles of an image, sampled or not, decoded from the file's bytes:
// only the pixels asked for are read, through a bounded scratch buffer, so
// that a preview of a row of any width costs the preview, not the row.
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"
#include "ImageDecode.h"
#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

// Columns [firstColumn, firstColumn + columnCount) and rows [firstRow,
// firstRow + rowCount), top row first, of the image sampled every `step`
// pixels: sampled column c is image column c * step. The caller checks the
// rectangle against the image.
struct SampledRect {
    std::int64_t firstColumn = 0;
    std::int64_t columnCount = 0;
    std::int64_t firstRow = 0;
    std::int64_t rowCount = 0;
    std::int64_t step = 1;
};

// The size of the scratch buffer readRect reads sampled pixels through.
constexpr std::size_t kRectScratchBytes = std::size_t{64} << 10;

// Uncompressed images: reads the pixels of `rect` and nothing else of each
// row (for step > 1, runs of sampled pixels of up to kRectScratchBytes
// through `scratch`, which holds that many bytes), writing each rectangle
// row at its place in `target`. Bytes the file does not supply are 0, and
// then `incomplete` is set (else cleared).
BmpError readRect(ByteSource& source, const ImageLayout& layout, const SampledRect& rect,
                  const BandTarget& target, unsigned char* scratch, bool& incomplete);

// Copies `rect` out of a decoded image (top row first, unpadded).
void copyRect(const unsigned char* image, const ImageLayout& layout, const SampledRect& rect,
              const BandTarget& target);

} // namespace imagecodec::detail
