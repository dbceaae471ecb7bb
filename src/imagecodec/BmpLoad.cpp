// Bmp::load: read the header, validate it, then read (or decode) the stored
// rows straight into their top-row-first places, producing the red-first copy
// of each batch of rows while it is still in cache.
#include "imagecodec/Bmp.h"

#include "BmpFormat.h"
#include "imagecodec/BmpError.h"
#include "InputFile.h"
#include "Pages.h"
#include "PixelConvert.h"
#include "Rle8Decoder.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>
#include <memory>

namespace imagecodec {

namespace {

using detail::ImageLayout;

// Stored rows are read in batches of about this size, small enough that a
// batch is still in cache when its red-first copy is made.
constexpr std::int64_t kBatchBytes = std::int64_t{256} << 10;
// The most parts one scattered read takes (IOV_MAX on Linux and the BSDs).
constexpr std::size_t kMaxParts = 1024;

class RowWriter {
public:
    RowWriter(const ImageLayout& layout, unsigned char* pixels, unsigned char* rgbPixels)
        : layout_(layout), pixels_(pixels), rgbPixels_(rgbPixels)
    {
    }

    unsigned char* pixelRow(std::int64_t row) const { return pixels_ + rowOffset(row); }

    // Derives the red-first copy of stored rows [first, last).
    void finishRows(std::int64_t first, std::int64_t last) const
    {
        if (first >= last) {
            return;
        }
        const std::size_t at = rangeOffset(first, last);
        const auto bytes = static_cast<std::size_t>((last - first) * layout_.lineBytes);
        if (layout_.bitCount == 24 || layout_.bitCount == 32) {
            const auto pixelBytes = static_cast<std::size_t>(layout_.bytesPerPixel);
            detail::copySwappingRedBlue(pixels_ + at, rgbPixels_ + at, bytes / pixelBytes, pixelBytes);
        } else {
            std::memcpy(rgbPixels_ + at, pixels_ + at, bytes);
        }
    }

    // Makes the pages of the red-first copy of stored rows [first, last)
    // present ahead of finishRows, for buffers that came as zero pages.
    void prefaultCopies(std::int64_t first, std::int64_t last) const
    {
        if (first < last) {
            detail::prefaultPages(rgbPixels_ + rangeOffset(first, last),
                                  static_cast<std::size_t>((last - first) * layout_.lineBytes));
        }
    }

    // Zeroes stored rows [first, last) in both buffers.
    void clearRows(std::int64_t first, std::int64_t last) const
    {
        if (first >= last) {
            return;
        }
        const std::size_t at = rangeOffset(first, last);
        const auto bytes = static_cast<std::size_t>((last - first) * layout_.lineBytes);
        std::memset(pixels_ + at, 0, bytes);
        std::memset(rgbPixels_ + at, 0, bytes);
    }

private:
    // Offset of stored row `row` (file order) in both buffers.
    std::size_t rowOffset(std::int64_t row) const
    {
        const std::int64_t imageRow = layout_.topRowFirst ? row : layout_.height - 1 - row;
        return static_cast<std::size_t>(imageRow * layout_.lineBytes);
    }

    // Consecutive stored rows are consecutive in memory too, in one order or
    // the other; this is the offset of the lowest.
    std::size_t rangeOffset(std::int64_t first, std::int64_t last) const
    {
        return rowOffset(layout_.topRowFirst ? first : last - 1);
    }

    const ImageLayout& layout_;
    unsigned char* pixels_;
    unsigned char* rgbPixels_;
};

// True when the file holds every byte of every row, so that the buffers need
// no zeros of their own.
bool suppliesEveryRow(const ImageLayout& layout)
{
    return layout.encodedLength >= layout.storedLineBytes * (layout.height - 1) + layout.lineBytes;
}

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

// Uncompressed rows: bottom row first unless the header said otherwise, each
// padded to four bytes. Rows are read straight into their places; what the
// file does not supply ends up zero, written here unless `zeroed` says the
// buffers came zero already.
BmpError readRows(const detail::InputFile& file, const ImageLayout& layout, const RowWriter& rows, bool zeroed)
{
    const std::int64_t stored = layout.storedLineBytes;
    const std::int64_t total = std::min(stored * layout.height, layout.encodedLength);
    unsigned char padding[3];
    std::array<iovec, kMaxParts> parts;
    std::int64_t position = 0;
    std::int64_t finished = 0;  // stored rows whose red-first copy is made
    while (position < total) {
        const std::size_t count =
            planRead(layout, rows, position, std::min(total, position + kBatchBytes), padding, parts);
        const std::int64_t got =
            file.readScattered(parts.data(), static_cast<int>(count), layout.dataOffset + position);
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
    if (finished == layout.height) {
        return BmpError::none;
    }
    // A row cut short by the end of the file keeps what it has, and its
    // missing bytes are zero in both buffers, as are the rows after it. A
    // file that ends inside the padding of the row before has none of it.
    const std::int64_t column = std::max<std::int64_t>(position - finished * stored, 0);
    if (!zeroed) {
        std::memset(rows.pixelRow(finished) + column, 0, static_cast<std::size_t>(layout.lineBytes - column));
        rows.clearRows(finished + 1, layout.height);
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

// Places RLE8 codes by column and row: end-of-line and delta move the position,
// runs and literals are clipped at the row's end, and nothing lands outside
// the image. Pixels the stream never writes stay zero.
class RowSink {
public:
    RowSink(const ImageLayout& layout, const RowWriter& rows)
        : layout_(layout), rows_(rows), line_(rows.pixelRow(0))
    {
    }

    bool run(std::size_t count, std::uint8_t value)
    {
        const std::int64_t n = take(count);
        fillShort(line_ + column_, value, static_cast<std::size_t>(n));
        column_ += n;
        return true;
    }

    bool literal(const unsigned char* bytes, std::size_t count)
    {
        const std::int64_t n = take(count);
        copyShort(line_ + column_, bytes, static_cast<std::size_t>(n));
        column_ += n;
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

    // Copies every row the stream reached. One copy of the whole range: row by
    // row, the C library's copy of page-sized rows between two buffers that
    // share their page offsets measured slower on this class of machine.
    void finish() const
    {
        const std::int64_t reached = std::min(row_ + 1, layout_.height);
        rows_.prefaultCopies(0, reached);
        rows_.finishRows(0, reached);
    }

private:
    std::int64_t take(std::size_t count) const
    {
        return std::min(static_cast<std::int64_t>(count), layout_.width - column_);
    }

    bool moveDown(std::int64_t rows)
    {
        row_ = std::min(row_ + rows, layout_.height);
        if (row_ == layout_.height) {
            return false;
        }
        line_ = rows_.pixelRow(row_);
        return true;
    }

    const ImageLayout& layout_;
    const RowWriter& rows_;
    unsigned char* line_;  // the current row's first pixel
    std::int64_t column_ = 0;
    std::int64_t row_ = 0;
};

BmpError decodeRle8Rows(const detail::InputFile& file, const ImageLayout& layout, const RowWriter& rows)
{
    const auto length = static_cast<std::size_t>(layout.encodedLength);
    const auto encoded = std::make_unique_for_overwrite<unsigned char[]>(length);
    const std::int64_t got = file.readAt(encoded.get(), length, layout.dataOffset);
    if (got < 0) {
        return BmpError::readFailed;
    }
    RowSink sink(layout, rows);
    detail::decodeRle8(encoded.get(), static_cast<std::size_t>(got), sink);
    sink.finish();
    return BmpError::none;
}

} // namespace

bool Bmp::load(const char* path)
{
    reset();
    if (path == nullptr) {
        return fail(BmpError::noPath);
    }
    detail::InputFile file;
    if (!file.open(path)) {
        return fail(BmpError::openFailed, file.openError());
    }

    unsigned char headerBytes[detail::kHeaderSize];
    const std::int64_t headerLength = file.readAt(headerBytes, sizeof headerBytes, 0);
    if (headerLength < 0) {
        return fail(BmpError::readFailed, std::error_code(errno, std::system_category()));
    }
    detail::BmpHeader header;
    if (const BmpError error = detail::readHeader(headerBytes, static_cast<std::size_t>(headerLength), header);
        error != BmpError::none) {
        return fail(error);
    }
    ImageLayout layout;
    if (const BmpError error = detail::validateHeader(header, file.size(), layout); error != BmpError::none) {
        return fail(error);
    }

    // RLE8 codes may skip any pixel, and a short file leaves rows out: then
    // fresh zero pages stand for what is missing, at no cost until touched.
    const bool rle8 = header.compression == detail::kCompressionRle8;
    const bool zeroed = rle8 || !suppliesEveryRow(layout);
    const auto size = static_cast<std::size_t>(layout.dataSize);
    pixels_ = zeroed ? allocateZeroed(size) : allocateUninitialized(size);
    rgbPixels_ = zeroed ? allocateZeroed(size) : allocateUninitialized(size);
    if (layout.dataSize > 0) {
        const RowWriter rows(layout, pixels_.get(), rgbPixels_.get());
        const BmpError error = rle8 ? decodeRle8Rows(file, layout, rows) : readRows(file, layout, rows, zeroed);
        if (error != BmpError::none) {
            return fail(error, std::error_code(errno, std::system_category()));
        }
    }
    width_ = static_cast<std::int32_t>(layout.width);
    height_ = static_cast<std::int32_t>(layout.height);
    bitCount_ = layout.bitCount;
    dataSize_ = static_cast<std::int32_t>(layout.dataSize);
    return true;
}

} // namespace imagecodec

// Interim: the bytes go through an anonymous memory file until the decoder
// reads from memory itself.
#include <sys/mman.h>
#include <unistd.h>

namespace imagecodec {

bool Bmp::loadFromMemory(const unsigned char* data, std::size_t size)
{
    reset();
    if (data == nullptr) {
        return fail(BmpError::noPath);
    }
    const int fd = ::memfd_create("imagecodec", MFD_CLOEXEC);
    if (fd < 0) {
        return fail(BmpError::readFailed, std::error_code(errno, std::system_category()));
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0) {
            ::close(fd);
            return fail(BmpError::readFailed);
        }
        done += static_cast<std::size_t>(wrote);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const bool loaded = load(path.c_str());
    ::close(fd);
    return loaded;
}

} // namespace imagecodec
