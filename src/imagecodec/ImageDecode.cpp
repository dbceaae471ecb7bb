#include "ImageDecode.h"

#include "Pages.h"
#include "PixelConvert.h"
#include "Rle8Decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace imagecodec::detail {

namespace {

bool swapsRedBlue(const ImageLayout& layout)
{
    return layout.bitCount == 24 || layout.bitCount == 32;
}

// Converts `bytes` bytes of whole pixels at `from` into `to` (which may be
// `from`): red first for 24 and 32 bits, a plain copy otherwise.
void toRedFirst(const ImageLayout& layout, const unsigned char* from, unsigned char* to, std::size_t bytes)
{
    if (swapsRedBlue(layout)) {
        const auto pixelBytes = static_cast<std::size_t>(layout.bytesPerPixel);
        copySwappingRedBlue(from, to, bytes / pixelBytes, pixelBytes);
    } else if (from != to) {
        std::memcpy(to, from, bytes);
    }
}

// The rows of one band of the image: stored rows (file order) map to their
// top-row-first places at a stride; optionally a second buffer of the same
// geometry gets the red-first copy, or the rows themselves are made red first.
class RowWriter {
public:
    RowWriter(const ImageLayout& layout, std::int64_t firstRow, unsigned char* rows, std::size_t stride,
              unsigned char* redFirstCopy, bool redFirstInPlace)
        : layout_(layout), firstRow_(firstRow), rows_(rows), stride_(stride), copy_(redFirstCopy),
          inPlace_(redFirstInPlace)
    {
    }

    unsigned char* pixelRow(std::int64_t storedRow) const { return rows_ + rowOffset(storedRow); }

    // Offset of stored row `storedRow` in the band.
    std::size_t rowOffset(std::int64_t storedRow) const
    {
        const std::int64_t imageRow = layout_.topRowFirst ? storedRow : layout_.height - 1 - storedRow;
        return static_cast<std::size_t>(imageRow - firstRow_) * stride_;
    }

    // Derives the red-first form of stored rows [first, last), once each.
    void finishRows(std::int64_t first, std::int64_t last) const
    {
        if (copy_ != nullptr) {
            forEachRange(first, last, [&](std::size_t at, std::size_t bytes) {
                toRedFirst(layout_, rows_ + at, copy_ + at, bytes);
            });
        } else if (inPlace_ && swapsRedBlue(layout_)) {
            forEachRange(first, last, [&](std::size_t at, std::size_t bytes) {
                toRedFirst(layout_, rows_ + at, rows_ + at, bytes);
            });
        }
    }

    // Zeroes stored rows [first, last), in the copy too.
    void clearRows(std::int64_t first, std::int64_t last) const
    {
        forEachRange(first, last, [&](std::size_t at, std::size_t bytes) {
            std::memset(rows_ + at, 0, bytes);
            if (copy_ != nullptr) {
                std::memset(copy_ + at, 0, bytes);
            }
        });
    }

private:
    // Calls fn(offset, bytes) over the pixel bytes of stored rows [first,
    // last): in one go when rows are packed, else row by row. Consecutive
    // stored rows are consecutive in the band too, in one order or the other.
    template <class Fn>
    void forEachRange(std::int64_t first, std::int64_t last, Fn fn) const
    {
        if (first >= last) {
            return;
        }
        const auto lineBytes = static_cast<std::size_t>(layout_.lineBytes);
        if (stride_ == lineBytes) {
            fn(rowOffset(layout_.topRowFirst ? first : last - 1),
               static_cast<std::size_t>(last - first) * lineBytes);
            return;
        }
        for (std::int64_t row = first; row < last; ++row) {
            fn(rowOffset(row), lineBytes);
        }
    }

    const ImageLayout& layout_;
    std::int64_t firstRow_;
    unsigned char* rows_;
    std::size_t stride_;
    unsigned char* copy_;
    bool inPlace_;
};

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

// Uncompressed stored rows [firstStored, firstStored + rowCount), bottom row
// first unless the header said otherwise, each padded to four bytes. Rows are
// read straight into their places; what the file does not supply ends up
// zero, written here unless `zeroed` says the buffers came zero already.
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

// Runs and literal blocks are at most 255 bytes, where the general memset
// and memcpy spend more on starting up than on the bytes. These write with
// overlapping 8-, 4-, 2- and 1-byte stores and never touch a byte past
// `count`, so that pixels skipped by a later delta stay zero.
void fillShort(unsigned char* to, std::uint8_t value, std::size_t count)
{
    const std::uint64_t eight = 0x0101010101010101ULL * value;
    if (count >= 8) {
        for (std::size_t at = 0; at + 8 < count; at += 8) {
            std::memcpy(to + at, &eight, 8);
        }
        std::memcpy(to + count - 8, &eight, 8);
    } else if (count >= 4) {
        std::memcpy(to, &eight, 4);
        std::memcpy(to + count - 4, &eight, 4);
    } else if (count >= 2) {
        std::memcpy(to, &eight, 2);
        std::memcpy(to + count - 2, &eight, 2);
    } else if (count == 1) {
        *to = value;
    }
}

void copyShort(unsigned char* to, const unsigned char* from, std::size_t count)
{
    if (count >= 8) {
        std::uint64_t eight = 0;
        for (std::size_t at = 0; at + 8 < count; at += 8) {
            std::memcpy(&eight, from + at, 8);
            std::memcpy(to + at, &eight, 8);
        }
        std::memcpy(&eight, from + count - 8, 8);
        std::memcpy(to + count - 8, &eight, 8);
    } else if (count >= 4) {
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + count - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    } else {
        for (std::size_t at = 0; at < count; ++at) {
            to[at] = from[at];
        }
    }
}

// The red-first copy of RLE8 output, made only of the bytes the stream
// wrote, in batches while they are still in cache. Written spans closer than
// a page merge, so every page the copy touches holds a written byte: pages
// no code wrote stay untouched zero pages in both buffers.
class SpanCopier {
public:
    SpanCopier(const unsigned char* from, unsigned char* to) : from_(from), to_(to) {}

    void add(std::size_t begin, std::size_t end)
    {
        if (end_ > begin_ && end + kMergeGap >= begin_ && begin <= end_ + kMergeGap) {
            begin_ = std::min(begin_, begin);
            end_ = std::max(end_, end);
        } else {
            flush();
            begin_ = begin;
            end_ = end;
        }
        if (end_ - begin_ >= kCopyBatch) {
            flush();
        }
    }

    void flush()
    {
        if (end_ > begin_) {
            // Fresh zero pages fault in one at a time when written; making
            // them present in one call is cheaper.
            prefaultPages(to_ + begin_, end_ - begin_);
            std::memcpy(to_ + begin_, from_ + begin_, end_ - begin_);
        }
        begin_ = end_ = 0;
    }

private:
    static constexpr std::size_t kMergeGap = 4096;  // below the smallest page size
    static constexpr std::size_t kCopyBatch = static_cast<std::size_t>(kBatchBytes);

    const unsigned char* from_;
    unsigned char* to_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Places RLE8 codes by column and row: end-of-line and delta move the position,
// runs and literals are clipped at the row's end, and nothing lands outside
// the image. Pixels the stream never writes stay zero. With a copier, the
// spans each row wrote are handed to it when the row is left.
class RowSink {
public:
    RowSink(const ImageLayout& layout, const RowWriter& rows, SpanCopier* copier)
        : layout_(layout), rows_(rows), copier_(copier), line_(rows.pixelRow(0)), lineOffset_(rows.rowOffset(0))
    {
    }

    bool run(std::size_t count, std::uint8_t value)
    {
        const std::int64_t n = take(count);
        fillShort(line_ + column_, value, static_cast<std::size_t>(n));
        wrote(n);
        return true;
    }

    bool literal(const unsigned char* bytes, std::size_t count)
    {
        const std::int64_t n = take(count);
        copyShort(line_ + column_, bytes, static_cast<std::size_t>(n));
        wrote(n);
        return true;
    }

    bool endOfLine()
    {
        column_ = 0;
        return moveDown(1);
    }

    bool delta(std::uint8_t dx, std::uint8_t dy)
    {
        column_ = std::min(column_ + dx, layout_.width);
        return moveDown(dy);
    }

    void finish()
    {
        leaveRow();
        if (copier_ != nullptr) {
            copier_->flush();
        }
    }

private:
    std::int64_t take(std::size_t count) const
    {
        return std::min(static_cast<std::int64_t>(count), layout_.width - column_);
    }

    // Within a row the position only moves right, so the row's written bytes
    // form spans that only grow rightwards.
    void wrote(std::int64_t n)
    {
        if (copier_ != nullptr && n > 0) {
            const std::size_t begin = lineOffset_ + static_cast<std::size_t>(column_);
            if (spanEnd_ > spanBegin_ && begin > spanEnd_ + kSpanGap) {
                copier_->add(spanBegin_, spanEnd_);
                spanBegin_ = begin;
            } else if (spanEnd_ <= spanBegin_) {
                spanBegin_ = begin;
            }
            spanEnd_ = begin + static_cast<std::size_t>(n);
        }
        column_ += n;
    }

    void leaveRow()
    {
        if (copier_ != nullptr && spanEnd_ > spanBegin_) {
            copier_->add(spanBegin_, spanEnd_);
        }
        spanBegin_ = spanEnd_ = 0;
    }

    bool moveDown(std::int64_t rows)
    {
        if (rows == 0) {
            return true;
        }
        leaveRow();
        row_ = std::min(row_ + rows, layout_.height);
        if (row_ == layout_.height) {
            return false;
        }
        line_ = rows_.pixelRow(row_);
        lineOffset_ = rows_.rowOffset(row_);
        return true;
    }

    static constexpr std::size_t kSpanGap = 4096;

    const ImageLayout& layout_;
    const RowWriter& rows_;
    SpanCopier* copier_;
    unsigned char* line_;     // the current row's first pixel
    std::size_t lineOffset_;  // and its offset in the buffer
    std::int64_t column_ = 0;
    std::int64_t row_ = 0;
    std::size_t spanBegin_ = 0;  // the current row's open span of written bytes
    std::size_t spanEnd_ = 0;
};

// Feeds the RLE8 stream to `sink` one chunk at a time, so that memory stays
// bounded whatever the file's length, and stops at the end-of-bitmap code,
// when the image is full, or at the end of the data; only the last leaves
// the stream `incomplete`.
BmpError feedRle8(ByteSource& source, const ImageLayout& layout, RowSink& sink, bool& incomplete)
{
    incomplete = false;
    const auto chunk = std::make_unique_for_overwrite<unsigned char[]>(kRle8ChunkBytes);
    std::int64_t offset = layout.dataOffset;
    std::int64_t remaining = layout.encodedLength;
    std::size_t kept = 0;  // bytes of a cut-off code carried over to the next chunk
    for (;;) {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kRle8ChunkBytes - kept), remaining));
        const std::int64_t got = source.readAt(chunk.get() + kept, wanted, offset);
        if (got < 0) {
            return BmpError::readFailed;
        }
        offset += got;
        remaining -= got;
        const std::size_t size = kept + static_cast<std::size_t>(got);
        const bool last = remaining == 0 || static_cast<std::size_t>(got) < wanted;
        std::size_t resumeAt = 0;
        const Rle8End end = decodeRle8(chunk.get(), size, sink, last ? nullptr : &resumeAt);
        if (end != Rle8End::EndOfData || last) {
            incomplete = end == Rle8End::EndOfData;
            return BmpError::none;
        }
        kept = size - resumeAt;
        std::memmove(chunk.get(), chunk.get() + resumeAt, kept);
    }
}

} // namespace

BmpError readLayout(ByteSource& source, ImageLayout& layout)
{
    unsigned char headerBytes[kHeaderSize];
    const std::int64_t headerLength = source.readAt(headerBytes, sizeof headerBytes, 0);
    if (headerLength < 0) {
        return BmpError::readFailed;
    }
    BmpHeader header;
    if (const BmpError error = readHeader(headerBytes, static_cast<std::size_t>(headerLength), header);
        error != BmpError::none) {
        return error;
    }
    return validateHeader(header, source.size(), layout);
}

bool needsZeroedBuffers(const ImageLayout& layout)
{
    return layout.rle8 ||
           layout.encodedLength < layout.storedLineBytes * (layout.height - 1) + layout.lineBytes;
}

BmpError decodeImage(ByteSource& source, const ImageLayout& layout, unsigned char* pixels, unsigned char* rgbPixels,
                     bool zeroed, bool& incomplete)
{
    incomplete = false;
    if (layout.dataSize == 0) {
        return BmpError::none;
    }
    const auto lineBytes = static_cast<std::size_t>(layout.lineBytes);
    const RowWriter rows(layout, 0, pixels, lineBytes, rgbPixels, false);
    if (!layout.rle8) {
        return readStoredRows(source, layout, 0, layout.height, rows, zeroed, incomplete);
    }
    SpanCopier copier(pixels, rgbPixels);
    RowSink sink(layout, rows, &copier);
    const BmpError error = feedRle8(source, layout, sink, incomplete);
    sink.finish();
    return error;
}

BmpError readBand(ByteSource& source, const ImageLayout& layout, std::int64_t firstRow, std::int64_t rowCount,
                  const BandTarget& target, bool& incomplete)
{
    incomplete = false;
    if (rowCount == 0 || layout.lineBytes == 0) {
        return BmpError::none;
    }
    const RowWriter rows(layout, firstRow, target.rows, target.stride, nullptr, target.redFirst);
    const std::int64_t firstStored = layout.topRowFirst ? firstRow : layout.height - firstRow - rowCount;
    return readStoredRows(source, layout, firstStored, rowCount, rows, false, incomplete);
}

BmpError decodeRle8Rows(ByteSource& source, const ImageLayout& layout, unsigned char* rows, bool& incomplete)
{
    incomplete = false;
    if (layout.dataSize == 0) {
        return BmpError::none;
    }
    const RowWriter writer(layout, 0, rows, static_cast<std::size_t>(layout.lineBytes), nullptr, false);
    RowSink sink(layout, writer, nullptr);
    const BmpError error = feedRle8(source, layout, sink, incomplete);
    sink.finish();
    return error;
}

} // namespace imagecodec::detail
