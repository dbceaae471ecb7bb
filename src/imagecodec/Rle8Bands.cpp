#include "Rle8Bands.h"

#include "Rle8Decoder.h"

#include <algorithm>
#include <cstring>

namespace imagecodec::detail {

namespace {

// Places codes by column and stored row as the whole-image decoder does but
// keeps only the pixels of one rectangle, and reports itself full once the
// position has left the rectangle's highest row.
class RectSink {
public:
    RectSink(const ImageLayout& layout, const SampledRect& rect, const BandTarget& target, Rle8Cursor& cursor)
        : at_(layout.width, layout.height, rect, target.rows, target.stride, cursor)
    {
    }

    bool run(std::size_t count, std::uint8_t value)
    {
        const std::int64_t n = at_.take(count);
        unsigned char* out = at_.row();
        if (out != nullptr) {
            forEachPixel(n, [&](std::int64_t sampled, std::int64_t) { out[sampled] = value; },
                         [&](std::int64_t sampled, std::int64_t, std::int64_t pixels) {
                             std::memset(out + sampled, value, static_cast<std::size_t>(pixels));
                         });
        }
        at_.advance(n);
        return true;
    }

    bool literal(const unsigned char* bytes, std::size_t count)
    {
        const std::int64_t n = at_.take(count);
        unsigned char* out = at_.row();
        if (out != nullptr) {
            forEachPixel(n, [&](std::int64_t sampled, std::int64_t at) { out[sampled] = bytes[at]; },
                         [&](std::int64_t sampled, std::int64_t at, std::int64_t pixels) {
                             std::memcpy(out + sampled, bytes + at, static_cast<std::size_t>(pixels));
                         });
        }
        at_.advance(n);
        return true;
    }

    bool endOfLine() { return at_.endOfLine(); }

    bool delta(std::uint8_t dx, std::uint8_t dy) { return at_.delta(dx, dy); }

private:
    // Calls one(sampled, at) for each rectangle pixel among the `n` pixels
    // from the current column (`sampled` its place in the output row, `at`
    // its index among the n), or span(sampled, at, pixels) once when every
    // pixel is taken.
    template <class One, class Span>
    void forEachPixel(std::int64_t n, One one, Span span) const
    {
        const SampledRect& rect = at_.rect();
        const std::int64_t begin = at_.column();
        const auto [first, last] = at_.columns(n);
        if (first >= last) {
            return;
        }
        if (rect.step == 1) {
            span(first - rect.firstColumn, first - begin, last - first);
            return;
        }
        for (std::int64_t c = first; c < last; ++c) {
            one(c - rect.firstColumn, c * rect.step - begin);
        }
    }

    RectPosition at_;
};

} // namespace

BmpError decodeRle8Rect(ByteSource& source, const ImageLayout& layout, Rle8Cursor& cursor, const SampledRect& rect,
                        const BandTarget& target, unsigned char* chunk, bool zeroed, bool& incomplete)
{
    RectSink sink(layout, rect, target, cursor);
    return decodeFromCursor(source, layout, cursor, rect, target.rows, target.stride, 1, chunk, kRle8ChunkBytes, zeroed,
                            incomplete, [&](const unsigned char* data, std::size_t size, bool last) {
                                std::size_t resumeAt = 0;
                                std::size_t consumed = 0;
                                switch (decodeRle8(data, size, sink, last ? nullptr : &resumeAt, &consumed)) {
                                case Rle8End::SinkFull: return ChunkEnd{ChunkEnd::stopped, consumed};
                                case Rle8End::EndOfBitmap: return ChunkEnd{ChunkEnd::endOfBitmap, 0};
                                default: return ChunkEnd{last ? ChunkEnd::endOfData : ChunkEnd::more, resumeAt};
                                }
                            });
}

} // namespace imagecodec::detail
