// Run-length bands in stored order: the stream is decoded from where the last
// band left it, and only the rows and columns asked for are written, so a
// caller that asks for bands bottom band first holds one band, never the
// image. RLE8 in the stored format here; RLE4, RLE8 and RLE24 to RGBA in
// RunLength.cpp, with the same cursor.
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"
#include "RectDecode.h"
#include "RunLength.h"
#include "StoredRows.h"
#include "VariantHeader.h"
#include "imagecodec/BmpError.h"

#include <algorithm>
#include <cstdint>

namespace imagecodec::detail {

// Where decoding of a run-length stream stands between two bands.
struct Rle8Cursor {
    std::int64_t offset = 0;   // stream bytes taken, from the start of the pixel data
    std::int64_t column = 0;   // the position the next code starts at
    std::int64_t row = 0;      // stored row, bottom row first
    std::int64_t passed = 0;   // stored rows [0, passed) handed out or gone by
    bool ended = false;        // end of bitmap, of the data or of the image reached
    bool incomplete = false;   // the data ended without the end-of-bitmap code
};

// The lowest and highest stored rows `rect` needs (of an ImageLayout or a
// VariantLayout); a rectangle can be decoded from `cursor` when the lowest
// is at least cursor.passed.
template <class Layout>
std::int64_t lowestStoredRow(const Layout& layout, const SampledRect& rect)
{
    return layout.height - 1 - (rect.firstRow + rect.rowCount - 1) * rect.step;
}

template <class Layout>
std::int64_t highestStoredRow(const Layout& layout, const SampledRect& rect)
{
    return layout.height - 1 - rect.firstRow * rect.step;
}

// The row of `rect` that stored row `row` is, or -1 when it is none.
template <class Layout>
std::int64_t rectRowOf(const Layout& layout, const SampledRect& rect, std::int64_t row)
{
    const std::int64_t imageRow = layout.height - 1 - row;
    if (row < lowestStoredRow(layout, rect) || row > highestStoredRow(layout, rect) || imageRow % rect.step != 0) {
        return -1;
    }
    return imageRow / rect.step - rect.firstRow;
}

// The sampled columns [first, last) of `rect` among the `n` image columns
// from `begin` on; empty when first >= last.
struct SampledColumns {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

inline SampledColumns sampledColumnsOf(const SampledRect& rect, std::int64_t begin, std::int64_t n)
{
    const std::int64_t step = rect.step;
    return {std::max((begin + step - 1) / step, rect.firstColumn),
            std::min((begin + n + step - 1) / step, rect.firstColumn + rect.columnCount)};
}

// Whether `rect` has pixels past the place where the stream's data ended
// without its end-of-bitmap code, as `cursor` holds it once decoding got
// there: those are zero for want of data, not because a code skipped them.
template <class Layout>
bool lacksData(const Layout& layout, const SampledRect& rect, const Rle8Cursor& cursor)
{
    if (!cursor.ended || !cursor.incomplete || rect.rowCount == 0 || rect.columnCount == 0) {
        return false;
    }
    // Pixels from the place the data ended at on, in stored order; a stream
    // that ends at the end of a row counts that row too.
    const std::int64_t highest = highestStoredRow(layout, rect);
    const std::int64_t lastColumn = (rect.firstColumn + rect.columnCount - 1) * rect.step;
    return highest > cursor.row ||
           (highest == cursor.row && (lastColumn >= cursor.column || cursor.column >= layout.width));
}

// Decodes the codes from `cursor` on until the position leaves the highest
// stored row of `rect` (or the stream ends), writing the rectangle's pixels
// of its rows into `target`, zero where no code writes (written here unless
// `zeroed` says the rows are zero already); `chunk` holds kRle8ChunkBytes.
// Needs lowestStoredRow(layout, rect) >= cursor.passed and a non-empty
// rectangle. Sets `incomplete` as lacksData says. After a read error no
// rectangle can be decoded from `cursor` any more.
BmpError decodeRle8Rect(ByteSource& source, const ImageLayout& layout, Rle8Cursor& cursor, const SampledRect& rect,
                        const BandTarget& target, unsigned char* chunk, bool zeroed, bool& incomplete);

// The same for a run-length stream to RGBA (RLE4, RLE8 or RLE24 of
// `layout`): writes the rectangle's RGBA pixels into `target`, transparent
// black where no code writes (written here unless `zeroed`); `chunk` holds
// kRunLengthChunkBytes. The pixels are those decodeRunLengthRgba gives.
BmpError decodeRunLengthRect(ByteSource& source, const VariantLayout& layout, Rle8Cursor& cursor,
                             const SampledRect& rect, const RgbaTarget& target, unsigned char* chunk, bool zeroed,
                             bool& incomplete);

} // namespace imagecodec::detail
