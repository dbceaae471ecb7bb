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
#include <cstring>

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

// The position of codes decoded for one rectangle, kept in `cursor`: codes
// move it as the whole-image decoders do (runs and literals clipped at the
// row's end, end-of-line and delta moving it up), and row() is the output
// row of the stored row it is in (rows, stride bytes apart, hold the
// rectangle's rows), or null when that row is not the rectangle's. A move
// says false once the position has left the rectangle's highest stored row
// or the image (then cursor.ended).
class RectPosition {
public:
    RectPosition(std::int64_t width, std::int64_t height, const SampledRect& rect, unsigned char* rows,
                 std::size_t stride, Rle8Cursor& cursor)
        : width_(width), height_(height), rect_(rect), rows_(rows), stride_(stride), cursor_(cursor),
          highest_(height - 1 - rect.firstRow * rect.step)
    {
        enterRow();
    }

    // Room left in the current row for up to `count` pixels.
    std::int64_t take(std::size_t count) const
    {
        return std::min(static_cast<std::int64_t>(count), width_ - cursor_.column);
    }

    unsigned char* row() const { return row_; }
    const SampledRect& rect() const { return rect_; }
    std::int64_t column() const { return cursor_.column; }
    // The rectangle's columns among the next `n` pixels.
    SampledColumns columns(std::int64_t n) const { return sampledColumnsOf(rect_, cursor_.column, n); }
    void advance(std::int64_t n) { cursor_.column += n; }

    bool endOfLine()
    {
        cursor_.column = 0;
        return moveUp(1);
    }

    bool delta(std::uint8_t dx, std::uint8_t dy)
    {
        cursor_.column = std::min(cursor_.column + dx, width_);
        return moveUp(dy);
    }

private:
    void enterRow()
    {
        const std::int64_t imageRow = height_ - 1 - cursor_.row;
        const std::int64_t lowest = height_ - 1 - (rect_.firstRow + rect_.rowCount - 1) * rect_.step;
        row_ = cursor_.row >= lowest && cursor_.row <= highest_ && imageRow % rect_.step == 0
                   ? rows_ + static_cast<std::size_t>(imageRow / rect_.step - rect_.firstRow) * stride_
                   : nullptr;
    }

    bool moveUp(std::int64_t rows)
    {
        if (rows == 0) {
            return true;
        }
        cursor_.row = std::min(cursor_.row + rows, height_);
        if (cursor_.row == height_) {
            cursor_.ended = true;
            return false;
        }
        if (cursor_.row > highest_) {
            return false;
        }
        enterRow();
        return true;
    }

    std::int64_t width_;
    std::int64_t height_;
    const SampledRect& rect_;
    unsigned char* rows_;
    std::size_t stride_;
    Rle8Cursor& cursor_;
    std::int64_t highest_;
    unsigned char* row_ = nullptr;
};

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

// What the codes of one chunk came to: more (the chunk ends inside a code,
// which starts at `at`), stopped (the position left the rectangle or the
// image, after the code ending at `at`), or the end of the stream.
struct ChunkEnd {
    enum Kind { more, stopped, endOfBitmap, endOfData } kind = endOfData;
    std::size_t at = 0;
};

// The frame of a rectangle decoded from `cursor`: zeroes the rectangle's
// rows (pixelBytes a pixel, unless `zeroed`), then feeds the stream on from
// the cursor (feedChunks, through `chunk` of chunkBytes) to decode(data,
// size, last) -> ChunkEnd until it stops or the stream ends. Sets
// `incomplete` as lacksData says.
template <class Layout, class Decode>
BmpError decodeFromCursor(ByteSource& source, const Layout& layout, Rle8Cursor& cursor, const SampledRect& rect,
                          unsigned char* rows, std::size_t stride, std::size_t pixelBytes, unsigned char* chunk,
                          std::size_t chunkBytes, bool zeroed, bool& incomplete, Decode decode)
{
    for (std::int64_t i = 0; i < rect.rowCount && !zeroed; ++i) {
        std::memset(rows + static_cast<std::size_t>(i) * stride, 0,
                    static_cast<std::size_t>(rect.columnCount) * pixelBytes);
    }
    const std::int64_t highest = highestStoredRow(layout, rect);
    if (!cursor.ended && cursor.row <= highest) {
        std::int64_t chunkStart = cursor.offset;  // where the chunk's first byte lies in the stream
        const BmpError error = feedChunks(
            source, layout.dataOffset + cursor.offset, layout.encodedLength - cursor.offset, chunk, chunkBytes,
            [&](const unsigned char* data, std::size_t size, std::size_t* resumeAt) {
                const ChunkEnd end = decode(data, size, resumeAt == nullptr);
                if (end.kind == ChunkEnd::stopped) {
                    cursor.offset = chunkStart + static_cast<std::int64_t>(end.at);
                    return true;
                }
                if (end.kind == ChunkEnd::more && resumeAt != nullptr) {
                    *resumeAt = end.at;
                    chunkStart += static_cast<std::int64_t>(end.at);
                    return false;
                }
                cursor.ended = true;
                cursor.incomplete = end.kind != ChunkEnd::endOfBitmap;
                return true;
            });
        if (error != BmpError::none) {
            // The rows written so far are lost with this band: no later
            // band may start from this place.
            cursor.passed = layout.height + 1;
            return error;
        }
    }
    cursor.passed = highest + 1;
    incomplete = lacksData(layout, rect, cursor);
    return BmpError::none;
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
