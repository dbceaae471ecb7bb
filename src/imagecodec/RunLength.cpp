#include "RunLength.h"

#include "Rle8Decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace imagecodec::detail {

namespace {

enum class StreamEnd { endOfBitmap, endOfData, imageFull };

// Places pixels by column and row; row 0 is the bottom row, as the stream counts.
class RgbaPlacer {
public:
    RgbaPlacer(const VariantLayout& layout, unsigned char* image)
        : layout_(layout), image_(image)
    {
    }

    // Room left in the current row for up to `count` pixels.
    std::int64_t take(std::size_t count) const
    {
        return std::min(static_cast<std::int64_t>(count), layout_.width - column_);
    }

    unsigned char* at() const
    {
        return image_ + static_cast<std::size_t>(((layout_.height - 1 - row_) * layout_.width + column_) * 4);
    }

    void advance(std::int64_t n) { column_ += n; }

    bool endOfLine()
    {
        column_ = 0;
        return moveUp(1);
    }

    bool delta(std::uint8_t dx, std::uint8_t dy)
    {
        column_ = std::min(column_ + dx, layout_.width);
        return moveUp(dy);
    }

    const unsigned char* colour(unsigned index) const { return layout_.palette.data() + index * 4; }

private:
    bool moveUp(std::int64_t rows)
    {
        row_ = std::min(row_ + rows, layout_.height);
        return row_ < layout_.height;
    }

    const VariantLayout& layout_;
    unsigned char* image_;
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

// Writes the pixels of a run, or of a literal block of `available` bytes
// (whole pixels only), at the placer's position.
void writeRun(RgbaPlacer& placer, Encoding encoding, std::size_t count, const unsigned char* value)
{
    const std::int64_t n = placer.take(count);
    unsigned char* out = placer.at();
    if (encoding == Encoding::rle24) {
        const unsigned char pixel[4] = {value[2], value[1], value[0], 255};
        for (std::int64_t i = 0; i < n; ++i) {
            std::memcpy(out + i * 4, pixel, 4);
        }
    } else if (encoding == Encoding::rle4) {
        const unsigned char* colours[2] = {placer.colour(value[0] >> 4U), placer.colour(value[0] & 15U)};
        for (std::int64_t i = 0; i < n; ++i) {
            std::memcpy(out + i * 4, colours[i & 1], 4);
        }
    } else {
        const unsigned char* colour = placer.colour(value[0]);
        for (std::int64_t i = 0; i < n; ++i) {
            std::memcpy(out + i * 4, colour, 4);
        }
    }
    placer.advance(n);
}

void writeLiteral(RgbaPlacer& placer, Encoding encoding, std::size_t count, const unsigned char* bytes,
                  std::size_t available)
{
    const std::size_t whole = encoding == Encoding::rle4    ? available * 2
                              : encoding == Encoding::rle24 ? available / 3
                                                            : available;
    const std::int64_t n = placer.take(std::min(count, whole));
    unsigned char* out = placer.at();
    for (std::int64_t i = 0; i < n; ++i) {
        if (encoding == Encoding::rle24) {
            out[i * 4] = bytes[i * 3 + 2];
            out[i * 4 + 1] = bytes[i * 3 + 1];
            out[i * 4 + 2] = bytes[i * 3];
            out[i * 4 + 3] = 255;
        } else if (encoding == Encoding::rle4) {
            const unsigned index = (i & 1) != 0 ? bytes[i / 2] & 15U : static_cast<unsigned>(bytes[i / 2] >> 4U);
            std::memcpy(out + i * 4, placer.colour(index), 4);
        } else {
            std::memcpy(out + i * 4, placer.colour(bytes[i]), 4);
        }
    }
    placer.advance(n);
}

// Decodes the codes in `data`. With `resumeAt`, more bytes follow, so a code
// cut off at the end is left for the next chunk: the result is then
// endOfData with *resumeAt at that code's start. Without it, `data` is the
// rest of the stream, and a cut-off literal block gives what there is of it.
StreamEnd decodeCodes(const unsigned char* data, std::size_t size, Encoding encoding, RgbaPlacer& placer,
                      std::size_t* resumeAt)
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
                return StreamEnd::imageFull;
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
                return StreamEnd::imageFull;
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
                             std::size_t imageSize, bool& incomplete)
{
    incomplete = false;
    if (imageSize < static_cast<std::size_t>(layout.width * layout.height * 4) || layout.width == 0 ||
        layout.height == 0) {
        return BmpError::none;
    }
    RgbaPlacer placer(layout, image);
    const auto chunk = std::make_unique_for_overwrite<unsigned char[]>(kRunLengthChunkBytes);
    std::int64_t offset = layout.dataOffset;
    std::int64_t remaining = layout.encodedLength;
    std::size_t kept = 0;  // bytes of a cut-off code carried over to the next chunk
    for (;;) {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kRunLengthChunkBytes - kept), remaining));
        const std::int64_t got = source.readAt(chunk.get() + kept, wanted, offset);
        if (got < 0) {
            return BmpError::readFailed;
        }
        offset += got;
        remaining -= got;
        const std::size_t size = kept + static_cast<std::size_t>(got);
        const bool last = remaining == 0 || static_cast<std::size_t>(got) < wanted;
        std::size_t resumeAt = 0;
        const StreamEnd end = decodeCodes(chunk.get(), size, layout.encoding, placer, last ? nullptr : &resumeAt);
        if (end != StreamEnd::endOfData || last) {
            incomplete = end == StreamEnd::endOfData;
            return BmpError::none;
        }
        kept = size - resumeAt;
        std::memmove(chunk.get(), chunk.get() + resumeAt, kept);
    }
}

} // namespace imagecodec::detail
