#include "Rle8Bands.h"

#include "Rle8Decoder.h"

#include <algorithm>
#include <cstring>

namespace imagecodec::detail {

namespace {

// Places codes by column and stored row as the whole-image decoder does
// (runs and literals clipped at the row's end, end-of-line and delta moving
// the position) but keeps only the pixels of one rectangle, and reports
// itself full once the position has left the rectangle's highest row.
class RectSink {
public:
    RectSink(const ImageLayout& layout, const SampledRect& rect, const BandTarget& target, Rle8Cursor& cursor)
        : layout_(layout), rect_(rect), target_(target), cursor_(cursor),
          highest_(highestStoredRow(layout, rect))
    {
        enterRow();
    }

    bool run(std::size_t count, std::uint8_t value)
    {
        const std::int64_t n = take(count);
        if (out_ != nullptr) {
            forEachPixel(n, [&](std::int64_t sampled, std::int64_t) { out_[sampled] = value; },
                         [&](std::int64_t sampled, std::int64_t, std::int64_t pixels) {
                             std::memset(out_ + sampled, value, static_cast<std::size_t>(pixels));
                         });
        }
        cursor_.column += n;
        return true;
    }

    bool literal(const unsigned char* bytes, std::size_t count)
    {
        const std::int64_t n = take(count);
        if (out_ != nullptr) {
            forEachPixel(n, [&](std::int64_t sampled, std::int64_t at) { out_[sampled] = bytes[at]; },
                         [&](std::int64_t sampled, std::int64_t at, std::int64_t pixels) {
                             std::memcpy(out_ + sampled, bytes + at, static_cast<std::size_t>(pixels));
                         });
        }
        cursor_.column += n;
        return true;
    }

    bool endOfLine()
    {
        cursor_.column = 0;
        return moveUp(1);
    }

    bool delta(std::uint8_t dx, std::uint8_t dy)
    {
        cursor_.column = std::min(cursor_.column + dx, layout_.width);
        return moveUp(dy);
    }

private:
    std::int64_t take(std::size_t count) const
    {
        return std::min(static_cast<std::int64_t>(count), layout_.width - cursor_.column);
    }

    // Calls one(sampled, at) for each rectangle pixel among the `n` pixels
    // from the current column (`sampled` its place in the output row, `at`
    // its index among the n), or span(sampled, at, pixels) once when every
    // pixel is taken.
    template <class One, class Span>
    void forEachPixel(std::int64_t n, One one, Span span) const
    {
        const std::int64_t step = rect_.step;
        const std::int64_t begin = cursor_.column;
        const auto [first, last] = sampledColumnsOf(rect_, begin, n);
        if (first >= last) {
            return;
        }
        if (step == 1) {
            span(first - rect_.firstColumn, first - begin, last - first);
            return;
        }
        for (std::int64_t c = first; c < last; ++c) {
            one(c - rect_.firstColumn, c * step - begin);
        }
    }

    // Points out_ at the output row of the current stored row, if it has one.
    void enterRow()
    {
        const std::int64_t i = rectRowOf(layout_, rect_, cursor_.row);
        out_ = i < 0 ? nullptr : target_.rows + static_cast<std::size_t>(i) * target_.stride;
    }

    bool moveUp(std::int64_t rows)
    {
        if (rows == 0) {
            return true;
        }
        cursor_.row = std::min(cursor_.row + rows, layout_.height);
        if (cursor_.row == layout_.height) {
            cursor_.ended = true;
            return false;
        }
        if (cursor_.row > highest_) {
            return false;
        }
        enterRow();
        return true;
    }

    const ImageLayout& layout_;
    const SampledRect& rect_;
    const BandTarget& target_;
    Rle8Cursor& cursor_;
    std::int64_t highest_;
    unsigned char* out_ = nullptr;
};

} // namespace

BmpError decodeRle8Rect(ByteSource& source, const ImageLayout& layout, Rle8Cursor& cursor, const SampledRect& rect,
                        const BandTarget& target, unsigned char* chunk, bool zeroed, bool& incomplete)
{
    for (std::int64_t i = 0; i < rect.rowCount && !zeroed; ++i) {
        std::memset(target.rows + static_cast<std::size_t>(i) * target.stride, 0,
                    static_cast<std::size_t>(rect.columnCount));
    }
    const std::int64_t highest = highestStoredRow(layout, rect);
    if (!cursor.ended && cursor.row <= highest) {
        RectSink sink(layout, rect, target, cursor);
        std::size_t kept = 0;  // bytes of a cut-off code carried over to the next chunk
        for (;;) {
            const std::int64_t remaining = layout.encodedLength - cursor.offset - static_cast<std::int64_t>(kept);
            const auto wanted = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(kRle8ChunkBytes - kept), remaining));
            const std::int64_t got = source.readAt(chunk + kept, wanted, layout.dataOffset + cursor.offset +
                                                                            static_cast<std::int64_t>(kept));
            if (got < 0) {
                // The rows written so far are lost with this band: no later
                // band may start from this place.
                cursor.passed = layout.height + 1;
                return BmpError::readFailed;
            }
            const std::size_t size = kept + static_cast<std::size_t>(got);
            const bool last = static_cast<std::int64_t>(got) == remaining || static_cast<std::size_t>(got) < wanted;
            std::size_t resumeAt = 0;
            std::size_t consumed = 0;
            const Rle8End end = decodeRle8(chunk, size, sink, last ? nullptr : &resumeAt, &consumed);
            if (end == Rle8End::SinkFull) {
                cursor.offset += static_cast<std::int64_t>(consumed);
                break;
            }
            if (end == Rle8End::EndOfBitmap || last) {
                cursor.ended = true;
                cursor.incomplete = end == Rle8End::EndOfData;
                break;
            }
            cursor.offset += static_cast<std::int64_t>(resumeAt);
            kept = size - resumeAt;
            std::memmove(chunk, chunk + resumeAt, kept);
        }
    }
    cursor.passed = highest + 1;
    incomplete = lacksData(layout, rect, cursor);
    return BmpError::none;
}

} // namespace imagecodec::detail
