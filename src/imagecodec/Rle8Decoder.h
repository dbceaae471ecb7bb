// The one RLE8 stream decoder. It parses the codes and hands each one to a
// sink, which decides where the bytes go: a contiguous buffer, or rows of an
// image with a column and row position.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

enum class Rle8End {
    EndOfBitmap, // the stream's 0,1 code was reached
    EndOfData,   // the stream ended first, possibly inside a code
    SinkFull,    // the sink can take nothing more
};

// Escape codes after a zero count byte.
constexpr std::uint8_t kRleEndOfLine = 0;
constexpr std::uint8_t kRleEndOfBitmap = 1;
constexpr std::uint8_t kRleDelta = 2;

// A sink provides
//   bool run(std::size_t count, std::uint8_t value);
//   bool literal(const unsigned char* bytes, std::size_t count);
//   bool endOfLine();
//   bool delta(std::uint8_t dx, std::uint8_t dy);
// each returning false once it can take nothing more.
//
// A stream may be decoded in chunks, so that only a bounded part of it is
// ever in memory: with `resumeAt`, more bytes follow `data`, so a code cut off
// at the chunk's end is not handed to the sink; decoding then returns
// EndOfData with *resumeAt at the start of that code, where the next chunk
// must begin. Without it, `data` is the whole rest of the stream and a cut-off
// literal block hands the sink what there is of it. With `consumed`, a
// decoding that ends with SinkFull sets *consumed to the end of the last code
// handed over, where decoding can pick up again later.
template <class Sink>
Rle8End decodeRle8(const unsigned char* data, std::size_t size, Sink& sink, std::size_t* resumeAt = nullptr,
                   std::size_t* consumed = nullptr)
{
    std::size_t at = 0;
    auto cutOff = [&](std::size_t codeStart) {
        if (resumeAt != nullptr) {
            *resumeAt = codeStart;
        }
        return Rle8End::EndOfData;
    };
    while (size - at >= 2) {
        const std::size_t codeStart = at;
        const std::uint8_t count = data[at];
        const std::uint8_t code = data[at + 1];
        at += 2;
        bool more = true;
        if (count > 0) {
            more = sink.run(count, code);
        } else if (code == kRleEndOfLine) {
            more = sink.endOfLine();
        } else if (code == kRleEndOfBitmap) {
            return Rle8End::EndOfBitmap;
        } else if (code == kRleDelta) {
            if (size - at < 2) {
                return cutOff(codeStart);
            }
            more = sink.delta(data[at], data[at + 1]);
            at += 2;
        } else {
            // Absolute block: `code` literal bytes, padded to an even length.
            const std::size_t available = size - at;
            const std::size_t padded = code + (code & 1U);
            if (resumeAt != nullptr && available < padded) {
                return cutOff(codeStart);
            }
            const std::size_t length = code < available ? code : available;
            more = sink.literal(data + at, length);
            if (length < code) {
                return Rle8End::EndOfData;
            }
            at += padded < available ? padded : available;
        }
        if (!more) {
            if (consumed != nullptr) {
                *consumed = at;
            }
            return Rle8End::SinkFull;
        }
    }
    return cutOff(at);
}

} // namespace imagecodec::detail
