// Bmp::load: read the header, validate it, then read (or decode) the stored
// rows straight into their top-row-first places, producing the red-first copy
// of each row while it is still in cache.
#include "imagecodec/Bmp.h"

#include "BmpFormat.h"
#include "ErrorTexts.h"
#include "InputFile.h"
#include "PixelConvert.h"
#include "Rle8Decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace imagecodec {

namespace {

using detail::ImageLayout;

// Stored rows stream through a buffer of this size, small enough to stay in cache.
constexpr std::size_t kChunkSize = std::size_t{256} << 10;

class RowWriter {
public:
    RowWriter(const ImageLayout& layout, unsigned char* pixels, unsigned char* rgbPixels)
        : layout_(layout), pixels_(pixels), rgbPixels_(rgbPixels)
    {
    }

    // Offset of stored row `row` (file order) in both buffers.
    std::size_t rowOffset(std::int64_t row) const
    {
        const std::int64_t imageRow = layout_.topRowFirst ? row : layout_.height - 1 - row;
        return static_cast<std::size_t>(imageRow * layout_.lineBytes);
    }

    unsigned char* pixelRow(std::int64_t row) const { return pixels_ + rowOffset(row); }

    // Derives the red-first copy of stored rows [first, last].
    void finishRows(std::int64_t first, std::int64_t last) const
    {
        for (std::int64_t row = first; row <= last; ++row) {
            const std::size_t at = rowOffset(row);
            const auto bytes = static_cast<std::size_t>(layout_.lineBytes);
            if (layout_.bitCount == 24 || layout_.bitCount == 32) {
                detail::copySwappingRedBlue(pixels_ + at, rgbPixels_ + at,
                                            bytes / static_cast<std::size_t>(layout_.bytesPerPixel),
                                            static_cast<std::size_t>(layout_.bytesPerPixel));
            } else {
                std::memcpy(rgbPixels_ + at, pixels_ + at, bytes);
            }
        }
    }

private:
    const ImageLayout& layout_;
    unsigned char* pixels_;
    unsigned char* rgbPixels_;
};

// Uncompressed rows: bottom row first unless the header said otherwise, each
// padded to four bytes. Rows the file does not supply stay zero.
const char* readRows(const detail::InputFile& file, const ImageLayout& layout, const RowWriter& rows)
{
    const std::int64_t stored = layout.storedLineBytes;
    const std::int64_t total = std::min(stored * layout.height, layout.encodedLength);
    const auto chunk = std::make_unique<unsigned char[]>(kChunkSize);
    std::int64_t position = 0;
    while (position < total) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kChunkSize), total - position));
        const std::int64_t got = file.readAt(chunk.get(), want, layout.dataOffset + position);
        if (got < 0) {
            return detail::kTextReadFailed;
        }
        if (got == 0) {
            break;
        }
        const unsigned char* from = chunk.get();
        std::int64_t left = got;
        while (left > 0) {
            const std::int64_t row = position / stored;
            const std::int64_t column = position % stored;
            const std::int64_t take = std::min(left, stored - column);
            if (column < layout.lineBytes) {
                const std::int64_t copy = std::min(take, layout.lineBytes - column);
                std::memcpy(rows.pixelRow(row) + column, from, static_cast<std::size_t>(copy));
                if (column + copy == layout.lineBytes) {
                    rows.finishRows(row, row);
                }
            }
            position += take;
            from += take;
            left -= take;
        }
    }
    // A row cut short by the end of the file still gets its red-first copy;
    // its missing bytes are zero in both buffers.
    const std::int64_t row = position / stored;
    const std::int64_t column = position % stored;
    if (row < layout.height && column > 0 && column < layout.lineBytes) {
        rows.finishRows(row, row);
    }
    return nullptr;
}

// Places RLE8 codes by column and row: end-of-line and delta move the position,
// runs and literals are clipped at the row's end, and nothing lands outside
// the image. Pixels the stream never writes stay zero.
class RowSink {
public:
    RowSink(const ImageLayout& layout, const RowWriter& rows) : layout_(layout), rows_(rows) {}

    bool run(std::size_t count, std::uint8_t value)
    {
        const std::int64_t n = take(count);
        std::memset(rows_.pixelRow(row_) + column_, value, static_cast<std::size_t>(n));
        column_ += n;
        return true;
    }

    bool literal(const unsigned char* bytes, std::size_t count)
    {
        const std::int64_t n = take(count);
        std::memcpy(rows_.pixelRow(row_) + column_, bytes, static_cast<std::size_t>(n));
        column_ += n;
        return true;
    }

    bool endOfLine()
    {
        column_ = 0;
        ++row_;
        return row_ < layout_.height;
    }

    bool delta(std::uint8_t dx, std::uint8_t dy)
    {
        column_ = std::min(column_ + dx, layout_.width);
        row_ += dy;
        return row_ < layout_.height;
    }

    // The last stored row the stream reached, clamped to the image.
    std::int64_t lastRow() const { return std::min(row_, layout_.height - 1); }

private:
    std::int64_t take(std::size_t count) const
    {
        return std::min(static_cast<std::int64_t>(count), layout_.width - column_);
    }

    const ImageLayout& layout_;
    const RowWriter& rows_;
    std::int64_t column_ = 0;
    std::int64_t row_ = 0;
};

const char* decodeRle8Rows(const detail::InputFile& file, const ImageLayout& layout, const RowWriter& rows)
{
    const auto length = static_cast<std::size_t>(layout.encodedLength);
    std::vector<unsigned char> encoded(length);
    const std::int64_t got = file.readAt(encoded.data(), length, layout.dataOffset);
    if (got < 0) {
        return detail::kTextReadFailed;
    }
    RowSink sink(layout, rows);
    detail::decodeRle8(encoded.data(), static_cast<std::size_t>(got), sink);
    rows.finishRows(0, sink.lastRow());
    return nullptr;
}

} // namespace

bool Bmp::load(const char* path)
{
    reset();
    if (path == nullptr) {
        return fail(detail::kTextNoPath);
    }
    detail::InputFile file;
    if (!file.open(path)) {
        return fail(detail::kTextOpenFailed);
    }

    unsigned char headerBytes[detail::kHeaderSize];
    const std::int64_t headerLength = file.readAt(headerBytes, sizeof headerBytes, 0);
    if (headerLength < 0) {
        return fail(detail::kTextReadFailed);
    }
    detail::BmpHeader header;
    if (const char* error = detail::readHeader(headerBytes, static_cast<std::size_t>(headerLength), header)) {
        return fail(error);
    }
    ImageLayout layout;
    if (const char* error = detail::validateHeader(header, file.size(), layout)) {
        return fail(error);
    }

    const auto size = static_cast<std::size_t>(layout.dataSize);
    pixels_ = allocateZeroed(size);
    rgbPixels_ = allocateZeroed(size);
    if (layout.dataSize > 0) {
        const RowWriter rows(layout, pixels_.get(), rgbPixels_.get());
        const char* error = header.compression == detail::kCompressionRle8
                                ? decodeRle8Rows(file, layout, rows)
                                : readRows(file, layout, rows);
        if (error != nullptr) {
            return fail(error);
        }
    }
    width_ = static_cast<std::int32_t>(layout.width);
    height_ = static_cast<std::int32_t>(layout.height);
    bitCount_ = layout.bitCount;
    dataSize_ = static_cast<std::int32_t>(layout.dataSize);
    return true;
}

} // namespace imagecodec
