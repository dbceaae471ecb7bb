// RLE8 bands in stored order: the stream is decoded from where the last band
// left it, and only the rows and columns asked for are written, so a caller
// that asks for bands bottom band first holds one band, never the image.
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"
#include "RectDecode.h"
#include "RunLength.h"
#include "StoredRows.h"
#include "imagecodec/BmpError.h"

#include <cstdint>

namespace imagecodec::detail {

// Where decoding of an RLE8 stream stands between two bands.
struct Rle8Cursor {
    std::int64_t offset = 0;   // stream bytes taken, from the start of the pixel data
    std::int64_t column = 0;   // the position the next code starts at
    std::int64_t row = 0;      // stored row, bottom row first
    std::int64_t passed = 0;   // stored rows [0, passed) handed out or gone by
    bool ended = false;        // end of bitmap, of the data or of the image reached
    bool incomplete = false;   // the data ended without the end-of-bitmap code
};

// The lowest stored row `rect` needs; a rectangle can be decoded from
// `cursor` when this is at least cursor.passed.
std::int64_t lowestStoredRow(const ImageLayout& layout, const SampledRect& rect);

// Decodes the codes from `cursor` on until the position leaves the highest
// stored row of `rect` (or the stream ends), writing the rectangle's pixels
// of its rows into `target`, zero where no code writes (written here unless
// `zeroed` says the rows are zero already); `chunk` holds kRle8ChunkBytes.
// Needs lowestStoredRow(layout, rect) >= cursor.passed and a non-empty
// rectangle. Sets `incomplete` as lacksData says. After a read error no
// rectangle can be decoded from `cursor` any more.
BmpError decodeRle8Rect(ByteSource& source, const ImageLayout& layout, Rle8Cursor& cursor, const SampledRect& rect,
                        const BandTarget& target, unsigned char* chunk, bool zeroed, bool& incomplete);

// Whether `rect` has pixels past the place where the stream's data ended
// without its end-of-bitmap code, as `cursor` holds it once decoding got
// there: those are zero for want of data, not because a code skipped them.
bool lacksData(const ImageLayout& layout, const SampledRect& rect, const Rle8Cursor& cursor);

} // namespace imagecodec::detail
