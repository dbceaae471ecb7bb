#include "StoredRows.h"

#include "RgbaRows.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace imagecodec::detail {

namespace {

// The parts of one scattered read from stored position `from` up to `to`:
// each row's pixel bytes go to their final place, its padding to `padding`.
// Rows that follow each other in memory (top row first, no padding) merge
// into one part. Returns the number of parts.
std::size_t planRead(const ImageLayout& layout, const RowWriter& rows, std::int64_t from, std::int64_t to,
                     unsigned char* padding, std::array<iovec, kMaxParts>& parts)
{
    const std::int64_t stored = layout.storedLineBytes;
    std::size_t count = 0;
    bool lastIsPixels = false;
    for (std::int64_t at = from; at < to && count < parts.size();) {
        const std::int64_t row = at / stored;
        const std::int64_t column = at % stored;
        const bool pixels = column < layout.lineBytes;
        unsigned char* base = pixels ? rows.pixelRow(row) + column : padding;
        const std::int64_t length = std::min(to - at, (pixels ? layout.lineBytes : stored) - column);
        auto& last = parts[count == 0 ? 0 : count - 1];
        if (pixels && lastIsPixels && static_cast<unsigned char*>(last.iov_base) + last.iov_len == base) {
            last.iov_len += static_cast<std::size_t>(length);
        } else {
            parts[count++] = {base, static_cast<std::size_t>(length)};
        }
        lastIsPixels = pixels;
        at += length;
    }
    return count;
}

} // namespace

BmpError readStoredRows(ByteSource& source, const ImageLayout& layout, std::int64_t firstStored,
                        std::int64_t rowCount, const RowWriter& rows, bool zeroed, bool& incomplete)
{
    incomplete = false;
    const std::int64_t stored = layout.storedLineBytes;
    const std::int64_t lastStored = firstStored + rowCount;
    const std::int64_t end = std::min(stored * lastStored, layout.encodedLength);
    unsigned char padding[3];
    std::array<iovec, kMaxParts> parts;
    std::int64_t position = stored * firstStored;
    std::int64_t finished = firstStored;  // stored rows whose red-first form is made
    // Whole rows held in memory are converted from there in one pass, rather
    // than copied and then converted in place; the rest takes the reads.
    const std::int64_t wholeRows =
        end < layout.lineBytes ? 0 : std::min(lastStored, (end - layout.lineBytes) / stored + 1);
    if (rows.swapsInPlace() && wholeRows > firstStored) {
        const unsigned char* held = source.inMemory(
            layout.dataOffset + position,
            static_cast<std::size_t>((wholeRows - 1 - firstStored) * stored + layout.lineBytes));
        if (held != nullptr) {
            for (std::int64_t row = firstStored; row < wholeRows; ++row) {
                rows.convertRow(held + (row - firstStored) * stored, row);
            }
            position = std::min(end, wholeRows * stored);
            finished = wholeRows;
        }
    }
    while (position < end) {
        const std::size_t count =
            planRead(layout, rows, position, std::min(end, position + kBatchBytes), padding, parts);
        const std::int64_t got = source.readScattered(parts.data(), static_cast<int>(count),
                                                      layout.dataOffset + position);
        if (got < 0) {
            return BmpError::readFailed;
        }
        if (got == 0) {
            break;
        }
        position += got;
        const std::int64_t complete = position / stored + (position % stored >= layout.lineBytes ? 1 : 0);
        rows.finishRows(finished, complete);
        finished = complete;
    }
    if (finished == lastStored) {
        return BmpError::none;
    }
    incomplete = true;
    // A row cut short by the end of the file keeps what it has, and its
    // missing bytes are zero, as are the rows after it. A file that ends
    // inside the padding of the row before has none of it.
    const std::int64_t column = std::max<std::int64_t>(position - finished * stored, 0);
    if (!zeroed) {
        std::memset(rows.pixelRow(finished) + column, 0, static_cast<std::size_t>(layout.lineBytes - column));
        rows.clearRows(finished + 1, lastStored);
    }
    if (column > 0 || !zeroed) {
        rows.finishRows(finished, finished + 1);
    }
    return BmpError::none;
}

BmpError readBand(ByteSource& source, const ImageLayout& layout, std::int64_t firstRow, std::int64_t rowCount,
                  const BandTarget& target, bool& incomplete)
{
    incomplete = false;
    if (rowCount == 0 || layout.lineBytes == 0) {
        return BmpError::none;
    }
    const RowWriter rows(layout, firstRow, rowCount, target.rows, target.stride, nullptr, target.redFirst);
    const std::int64_t firstStored = layout.topRowFirst ? firstRow : layout.height - firstRow - rowCount;
    return readStoredRows(source, layout, firstStored, rowCount, rows, false, incomplete);
}

unsigned char* Scratch::get(std::size_t size)
{
    if (size > size_ || !bytes_) {
        auto bigger = std::make_unique_for_overwrite<unsigned char[]>(std::max<std::size_t>(size, 1));
        bytes_ = std::move(bigger);
        size_ = std::max<std::size_t>(size, 1);
    }
    return bytes_.get();
}

std::size_t convertRow(const VariantLayout& layout, const unsigned char* source, std::size_t sourceSize,
                       unsigned char* target, std::size_t targetSize, std::size_t count)
{
    switch (layout.rowFormat) {
    case RowFormat::palette1: return palette1ToRgba(source, sourceSize, target, targetSize, count, layout.palette);
    case RowFormat::palette2: return palette2ToRgba(source, sourceSize, target, targetSize, count, layout.palette);
    case RowFormat::palette4: return palette4ToRgba(source, sourceSize, target, targetSize, count, layout.palette);
    case RowFormat::palette8: return palette8ToRgba(source, sourceSize, target, targetSize, count, layout.palette);
    case RowFormat::bgr: return bgrToRgba(source, sourceSize, target, targetSize, count);
    case RowFormat::bgrx: return bgrxToRgba(source, sourceSize, target, targetSize, count);
    case RowFormat::bgra: return bgraToRgba(source, sourceSize, target, targetSize, count);
    case RowFormat::masks16: return masks16ToRgba(source, sourceSize, target, targetSize, count, layout.masks);
    case RowFormat::masks32: return masks32ToRgba(source, sourceSize, target, targetSize, count, layout.masks);
    }
    return 0;
}

namespace {

// Converts the `available` bytes of one stored row into `count` RGBA
// pixels at `out`; pixels past them are transparent black.
void finishRow(const VariantLayout& layout, const unsigned char* row, std::int64_t available, unsigned char* out,
               std::int64_t count)
{
    const auto pixels = static_cast<std::size_t>(count);
    const std::size_t done =
        available > 0 ? convertRow(layout, row, static_cast<std::size_t>(available), out, pixels * 4, pixels) : 0;
    std::memset(out + done * 4, 0, (pixels - done) * 4);
}

std::int64_t storedRowOf(const VariantLayout& layout, std::int64_t imageRow)
{
    return layout.topDown ? imageRow : layout.height - 1 - imageRow;
}

// Reads `length` bytes of stored data at `at` into `into`; what lies past the
// end of the data is not read. Returns the bytes read or -1.
std::int64_t readData(ByteSource& source, const VariantLayout& layout, std::int64_t at, std::int64_t length,
                      unsigned char* into)
{
    if (at >= layout.encodedLength) {
        return 0;
    }
    return source.readAt(into, static_cast<std::size_t>(std::min(length, layout.encodedLength - at)),
                         layout.dataOffset + at);
}

} // namespace

BmpError readRgbaRows(ByteSource& source, const VariantLayout& layout, std::int64_t firstRow,
                      std::int64_t rowCount, std::int64_t firstColumn, std::int64_t columnCount, std::int64_t step,
                      const RgbaTarget& target, Scratch& scratch, bool& incomplete)
{
    incomplete = false;
    const std::int64_t columns = (layout.width + step - 1) / step;
    if (rowCount == 0 || columnCount == 0) {
        return BmpError::none;
    }
    const std::int64_t stored = layout.storedLineBytes;
    if (step == 1 && columnCount == columns) {
        // Batches of consecutive rows, read in one go each.
        const std::int64_t batchRows = std::clamp<std::int64_t>(kRgbaBatchBytes / stored, 1, rowCount);
        unsigned char* batch = scratch.get(static_cast<std::size_t>(batchRows * stored));
        for (std::int64_t done = 0; done < rowCount; done += batchRows) {
            const std::int64_t rows = std::min(batchRows, rowCount - done);
            const std::int64_t top = firstRow + done;
            const std::int64_t firstStored = layout.topDown ? top : layout.height - top - rows;
            // Rows held in memory are converted from where they are.
            const std::int64_t wanted = (rows - 1) * stored + layout.lineBytes;
            const unsigned char* held =
                firstStored * stored + wanted <= layout.encodedLength
                    ? source.inMemory(layout.dataOffset + firstStored * stored, static_cast<std::size_t>(wanted))
                    : nullptr;
            const std::int64_t got =
                held != nullptr ? wanted : readData(source, layout, firstStored * stored, wanted, batch);
            if (got < 0) {
                return BmpError::readFailed;
            }
            const unsigned char* rowsAt = held != nullptr ? held : batch;
            for (std::int64_t i = 0; i < rows; ++i) {
                const std::int64_t start = (storedRowOf(layout, top + i) - firstStored) * stored;
                const std::int64_t available = std::clamp<std::int64_t>(got - start, 0, layout.lineBytes);
                incomplete = incomplete || available < layout.lineBytes;
                finishRow(layout, rowsAt + start, available,
                          target.rows + static_cast<std::size_t>(done + i) * target.stride, columns);
            }
        }
        return BmpError::none;
    }
    // Previews and rectangles read and expand the sampled pixels in pieces
    // of at most kRgbaSampleChunk pixels, each starting on a byte at every
    // depth, so that memory stays small; pixels further apart than
    // kRgbaSampleGap bytes are read a piece each, from their byte-aligned
    // group of 8 pixels on.
    const std::int64_t chunkBytes = (kRgbaSampleChunk * layout.bitCount + 7) / 8;
    unsigned char* buffer = scratch.get(static_cast<std::size_t>(chunkBytes + kRgbaSampleChunk * 4));
    unsigned char* rgba = buffer + chunkBytes;
    const bool sparse = step * layout.bitCount > kRgbaSampleGap * 8;
    for (std::int64_t i = 0; i < rowCount; ++i) {
        const std::int64_t rowStart = storedRowOf(layout, (firstRow + i) * step) * stored;
        unsigned char* out = target.rows + static_cast<std::size_t>(i) * target.stride;
        const std::int64_t endColumn = firstColumn + columnCount;
        for (std::int64_t column = firstColumn; column < endColumn;) {
            const std::int64_t start = column * step / 8 * 8;
            const std::int64_t lastColumn =
                sparse ? column : std::min(endColumn - 1, (start + kRgbaSampleChunk - 1) / step);
            const std::int64_t end = lastColumn * step + 1;  // past the piece's last sampled pixel
            const std::int64_t byteStart = start * layout.bitCount / 8;
            const std::int64_t bytes = (end * layout.bitCount + 7) / 8 - byteStart;
            const std::int64_t got = readData(source, layout, rowStart + byteStart, bytes, buffer);
            if (got < 0) {
                return BmpError::readFailed;
            }
            incomplete = incomplete || got < bytes;
            finishRow(layout, buffer, got, rgba, end - start);
            for (; column <= lastColumn; ++column) {
                std::memcpy(out + (column - firstColumn) * 4, rgba + (column * step - start) * 4, 4);
            }
        }
    }
    return BmpError::none;
}

} // namespace imagecodec::detail
