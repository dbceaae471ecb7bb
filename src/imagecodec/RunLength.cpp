#include "RunLength.h"

#include "Pages.h"
#include "Rle8Bands.h"
#include "Rle8Decoder.h"
#include "StoredRows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace imagecodec::detail {

namespace {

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

// feedChunks through a chunk of its own.
template <class Decode>
BmpError feedChunks(ByteSource& source, std::int64_t offset, std::int64_t remaining, std::size_t chunkBytes,
                    Decode&& decode)
{
    const auto chunk = std::make_unique_for_overwrite<unsigned char[]>(chunkBytes);
    return feedChunks(source, offset, remaining, chunk.get(), chunkBytes, std::forward<Decode>(decode));
}

// Feeds the RLE8 stream to `sink` and stops at the end-of-bitmap code, when
// the image is full, or at the end of the data; only the last leaves the
// stream `incomplete`.
BmpError feedRle8(ByteSource& source, const ImageLayout& layout, RowSink& sink, bool& incomplete)
{
    incomplete = false;
    return feedChunks(source, layout.dataOffset, layout.encodedLength, kRle8ChunkBytes,
                      [&](const unsigned char* data, std::size_t size, std::size_t* resumeAt) {
                          const Rle8End end = decodeRle8(data, size, sink, resumeAt);
                          if (end == Rle8End::EndOfData && resumeAt != nullptr) {
                              return false;
                          }
                          incomplete = end == Rle8End::EndOfData;
                          return true;
                      });
}

// `stopped`: the placer took no more codes (the image is full, or a band's
// rows are left).
enum class StreamEnd { endOfBitmap, endOfData, stopped };

// Places pixels by column and row; row 0 is the bottom row, as the stream
// counts. The position only moves forward in the stream's order (left to
// right, bottom row first), so the pixels a move passes over are zeroed as
// it goes and every pixel is written once.
class RgbaPlacer {
public:
    RgbaPlacer(const VariantLayout& layout, unsigned char* image, std::size_t stride)
        : layout_(layout), image_(image), stride_(stride)
    {
    }

    // Room left in the current row for up to `count` pixels.
    std::int64_t take(std::size_t count) const
    {
        return std::min(static_cast<std::int64_t>(count), layout_.width - column_);
    }

    // Calls emit(i, pixel) for pixels i of the `n` from the position on,
    // `pixel` the place of its four bytes, and moves past them.
    template <class Emit>
    void write(std::int64_t n, Emit emit)
    {
        unsigned char* out = rowStart(row_) + column_ * 4;
        for (std::int64_t i = 0; i < n; ++i) {
            emit(i, out + i * 4);
        }
        column_ += n;
    }

    // The place of the next `n` pixels, one stretch of the row; moves past them.
    unsigned char* claim(std::int64_t n)
    {
        unsigned char* out = rowStart(row_) + column_ * 4;
        column_ += n;
        return out;
    }

    bool endOfLine() { return moveTo(row_ + 1, 0); }

    bool delta(std::uint8_t dx, std::uint8_t dy) { return moveTo(row_ + dy, std::min(column_ + dx, layout_.width)); }

    // The stream is over: what it did not reach is skipped.
    void finish() { moveTo(layout_.height, 0); }

    const unsigned char* colour(unsigned index) const { return layout_.palette.data() + std::size_t{index} * 4; }

private:
    unsigned char* rowStart(std::int64_t row) const
    {
        return image_ + static_cast<std::size_t>(layout_.height - 1 - row) * stride_;
    }

    void zero(std::int64_t row, std::int64_t from, std::int64_t to) const
    {
        if (row < layout_.height && from < to) {
            std::memset(rowStart(row) + from * 4, 0, static_cast<std::size_t>((to - from) * 4));
        }
    }

    bool moveTo(std::int64_t row, std::int64_t column)
    {
        if (row >= layout_.height) {
            row = layout_.height;
            column = 0;
        }
        if (row == row_) {
            zero(row_, column_, column);
        } else {
            zero(row_, column_, layout_.width);
            for (std::int64_t between = row_ + 1; between < row; ++between) {
                zero(between, 0, layout_.width);
            }
            zero(row, 0, column);
        }
        row_ = row;
        column_ = column;
        return row_ < layout_.height;
    }

    const VariantLayout& layout_;
    unsigned char* image_;
    std::size_t stride_;
    std::int64_t column_ = 0;
    std::int64_t row_ = 0;
};

// Bytes of an absolute block of `count` pixels, before its padding to an even length.
std::size_t literalBytes(Encoding encoding, std::size_t count)
{
    switch (encoding) {
    case Encoding::rle4: return (count + 1) / 2;
    case Encoding::rle24: return count * 3;
    default: return count;
    }
}

// Places pixels as RgbaPlacer does, at the position `cursor` holds, but
// keeps only those of one rectangle of the image sampled every rect.step
// pixels, and stops once the position leaves the rectangle's highest stored
// row.
class RectPlacer {
public:
    RectPlacer(const VariantLayout& layout, const SampledRect& rect, const RgbaTarget& target, Rle8Cursor& cursor)
        : layout_(layout), at_(layout.width, layout.height, rect, target.rows, target.stride, cursor)
    {
    }

    std::int64_t take(std::size_t count) const { return at_.take(count); }

    template <class Emit>
    void write(std::int64_t n, Emit emit)
    {
        if (unsigned char* out = at_.row(); out != nullptr) {
            const SampledRect& rect = at_.rect();
            const auto [first, last] = at_.columns(n);
            for (std::int64_t c = first; c < last; ++c) {
                emit(c * rect.step - at_.column(), out + (c - rect.firstColumn) * 4);
            }
        }
        at_.advance(n);
    }

    bool endOfLine() { return at_.endOfLine(); }

    bool delta(std::uint8_t dx, std::uint8_t dy) { return at_.delta(dx, dy); }

    const unsigned char* colour(unsigned index) const { return layout_.palette.data() + std::size_t{index} * 4; }

private:
    const VariantLayout& layout_;
    RectPosition at_;
};

// Fills `n` pixels at `out` with the 8-byte two-pixel `pattern`, the odd
// last pixel with its first half.
void fillPairs(unsigned char* out, std::int64_t n, std::uint64_t pattern)
{
    for (std::int64_t i = 0; i + 1 < n; i += 2) {
        std::memcpy(out + i * 4, &pattern, 8);
    }
    if ((n & 1) != 0) {
        std::memcpy(out + (n - 1) * 4, &pattern, 4);
    }
}

// Two palette entries as one 8-byte pattern, `first` at the lower address.
std::uint64_t pairOf(const unsigned char* first, const unsigned char* second)
{
    unsigned char both[8];
    std::memcpy(both, first, 4);
    std::memcpy(both + 4, second, 4);
    std::uint64_t pattern = 0;
    std::memcpy(&pattern, both, 8);
    return pattern;
}

// Writes the pixels of a run, or of a literal block of `available` bytes
// (whole pixels only), at the placer's position. A placer that hands out
// whole stretches of a row gets them in 4- and 8-byte stores of values held
// in registers, not bytes reloaded from the palette per pixel.
template <class Placer>
void writeRun(Placer& placer, Encoding encoding, std::size_t count, const unsigned char* value)
{
    const std::int64_t n = placer.take(count);
    if (encoding == Encoding::rle24) {
        const unsigned char pixel[4] = {value[2], value[1], value[0], 255};
        placer.write(n, [&](std::int64_t, unsigned char* out) { std::memcpy(out, pixel, 4); });
    } else if (encoding == Encoding::rle4) {
        const unsigned char* colours[2] = {placer.colour(value[0] >> 4U), placer.colour(value[0] & 15U)};
        if constexpr (requires { placer.claim(n); }) {
            fillPairs(placer.claim(n), n, pairOf(colours[0], colours[1]));
        } else {
            placer.write(n, [&](std::int64_t i, unsigned char* out) { std::memcpy(out, colours[i & 1], 4); });
        }
    } else {
        const unsigned char* colour = placer.colour(value[0]);
        if constexpr (requires { placer.claim(n); }) {
            std::uint32_t word = 0;
            std::memcpy(&word, colour, 4);
            unsigned char* out = placer.claim(n);
            for (std::int64_t i = 0; i < n; ++i) {
                std::memcpy(out + i * 4, &word, 4);
            }
        } else {
            placer.write(n, [&](std::int64_t, unsigned char* out) { std::memcpy(out, colour, 4); });
        }
    }
}

template <class Placer>
void writeLiteral(Placer& placer, Encoding encoding, std::size_t count, const unsigned char* bytes,
                  std::size_t available)
{
    const std::size_t whole = encoding == Encoding::rle4    ? available * 2
                              : encoding == Encoding::rle24 ? available / 3
                                                            : available;
    const std::int64_t n = placer.take(std::min(count, whole));
    if (encoding == Encoding::rle24) {
        placer.write(n, [&](std::int64_t i, unsigned char* out) {
            out[0] = bytes[i * 3 + 2];
            out[1] = bytes[i * 3 + 1];
            out[2] = bytes[i * 3];
            out[3] = 255;
        });
    } else if (encoding == Encoding::rle4) {
        if constexpr (requires { placer.claim(n); }) {
            unsigned char* out = placer.claim(n);
            for (std::int64_t i = 0; i + 1 < n; i += 2) {
                const unsigned byte = bytes[i / 2];
                const std::uint64_t pair = pairOf(placer.colour(byte >> 4U), placer.colour(byte & 15U));
                std::memcpy(out + i * 4, &pair, 8);
            }
            if ((n & 1) != 0) {
                std::memcpy(out + (n - 1) * 4, placer.colour(bytes[(n - 1) / 2] >> 4U), 4);
            }
        } else {
            placer.write(n, [&](std::int64_t i, unsigned char* out) {
                const unsigned index =
                    (i & 1) != 0 ? bytes[i / 2] & 15U : static_cast<unsigned>(bytes[i / 2] >> 4U);
                std::memcpy(out, placer.colour(index), 4);
            });
        }
    } else {
        placer.write(n, [&](std::int64_t i, unsigned char* out) { std::memcpy(out, placer.colour(bytes[i]), 4); });
    }
}

// Decodes the codes in `data`. With `resumeAt`, more bytes follow, so a code
// cut off at the end is left for the next chunk: the result is then
// endOfData with *resumeAt at that code's start. Without it, `data` is the
// rest of the stream, and a cut-off literal block gives what there is of it.
// When the placer stops, *stoppedAt is the end of the code it stopped at.
template <class Placer>
StreamEnd decodeCodes(const unsigned char* data, std::size_t size, Encoding encoding, Placer& placer,
                      std::size_t* resumeAt, std::size_t& stoppedAt)
{
    const std::size_t runBytes = encoding == Encoding::rle24 ? 4 : 2;
    std::size_t at = 0;
    auto cutOff = [&](std::size_t codeStart) {
        if (resumeAt != nullptr) {
            *resumeAt = codeStart;
        }
        return StreamEnd::endOfData;
    };
    while (size - at >= 2) {
        const std::size_t codeStart = at;
        const std::uint8_t count = data[at];
        const std::uint8_t code = data[at + 1];
        if (count > 0) {
            if (size - at < runBytes) {
                return cutOff(codeStart);
            }
            writeRun(placer, encoding, count, data + at + 1);
            at += runBytes;
            continue;
        }
        at += 2;
        if (code == kRleEndOfLine) {
            if (!placer.endOfLine()) {
                stoppedAt = at;
                return StreamEnd::stopped;
            }
        } else if (code == kRleEndOfBitmap) {
            return StreamEnd::endOfBitmap;
        } else if (code == kRleDelta) {
            if (size - at < 2) {
                return cutOff(codeStart);
            }
            const bool more = placer.delta(data[at], data[at + 1]);
            at += 2;
            if (!more) {
                stoppedAt = at;
                return StreamEnd::stopped;
            }
        } else {
            const std::size_t bytes = literalBytes(encoding, code);
            const std::size_t padded = bytes + (bytes & 1U);
            const std::size_t available = size - at;
            if (resumeAt != nullptr && available < padded) {
                return cutOff(codeStart);
            }
            writeLiteral(placer, encoding, code, data + at, std::min(bytes, available));
            if (available < bytes) {
                return StreamEnd::endOfData;
            }
            at += std::min(padded, available);
        }
    }
    return cutOff(at);
}

} // namespace

BmpError decodeRunLengthRgba(ByteSource& source, const VariantLayout& layout, unsigned char* image,
                             std::size_t imageSize, std::size_t stride, bool& incomplete)
{
    incomplete = false;
    const auto rowBytes = static_cast<std::size_t>(layout.width * 4);
    if (layout.width == 0 || layout.height == 0 || stride < rowBytes ||
        imageSize < static_cast<std::size_t>(layout.height - 1) * stride + rowBytes) {
        return BmpError::none;
    }
    RgbaPlacer placer(layout, image, stride);
    return feedChunks(source, layout.dataOffset, layout.encodedLength, kRunLengthChunkBytes,
                      [&](const unsigned char* data, std::size_t size, std::size_t* resumeAt) {
                          std::size_t stoppedAt = 0;
                          const StreamEnd end = decodeCodes(data, size, layout.encoding, placer, resumeAt, stoppedAt);
                          if (end == StreamEnd::endOfData && resumeAt != nullptr) {
                              return false;
                          }
                          incomplete = end == StreamEnd::endOfData;
                          placer.finish();
                          return true;
                      });
}

BmpError decodeRunLengthRect(ByteSource& source, const VariantLayout& layout, Rle8Cursor& cursor,
                             const SampledRect& rect, const RgbaTarget& target, unsigned char* chunk, bool zeroed,
                             bool& incomplete)
{
    RectPlacer placer(layout, rect, target, cursor);
    return decodeFromCursor(source, layout, cursor, rect, target.rows, target.stride, 4, chunk, kRunLengthChunkBytes,
                            zeroed, incomplete, [&](const unsigned char* data, std::size_t size, bool last) {
                                std::size_t resumeAt = 0;
                                std::size_t stoppedAt = 0;
                                switch (decodeCodes(data, size, layout.encoding, placer, last ? nullptr : &resumeAt,
                                                    stoppedAt)) {
                                case StreamEnd::stopped: return ChunkEnd{ChunkEnd::stopped, stoppedAt};
                                case StreamEnd::endOfBitmap: return ChunkEnd{ChunkEnd::endOfBitmap, 0};
                                default: return ChunkEnd{last ? ChunkEnd::endOfData : ChunkEnd::more, resumeAt};
                                }
                            });
}

BmpError decodeRle8Image(ByteSource& source, const ImageLayout& layout, unsigned char* pixels,
                         unsigned char* rgbPixels, bool& incomplete)
{
    incomplete = false;
    if (layout.dataSize == 0) {
        return BmpError::none;
    }
    const RowWriter rows(layout, 0, layout.height, pixels, static_cast<std::size_t>(layout.lineBytes), rgbPixels,
                         false);
    SpanCopier copier(pixels, rgbPixels);
    RowSink sink(layout, rows, &copier);
    const BmpError error = feedRle8(source, layout, sink, incomplete);
    sink.finish();
    return error;
}

} // namespace imagecodec::detail
