// Uncompressed stored rows: bottom row first unless the header says
// otherwise, each padded to four bytes. For the stored format they are read
// straight into their places; for RGBA they are read where the rows asked
// for lie and expanded by the row conversions.
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"
#include "PixelConvert.h"
#include "VariantHeader.h"
#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace imagecodec::detail {

// Stored rows are read in batches of about this size, small enough that a
// batch is still in cache when its red-first copy is made.
inline constexpr std::int64_t kBatchBytes = std::int64_t{256} << 10;
// The most parts one scattered read takes (IOV_MAX on Linux and the BSDs).
inline constexpr std::size_t kMaxParts = 1024;

// Where the rows of a band go: band row i at rows + i * stride.
struct BandTarget {
    unsigned char* rows = nullptr;
    std::size_t stride = 0;
    bool redFirst = false;
};

// Red-first output of at least this size is written past the caches: it
// would not stay in them until it is read anyway, and streamed stores spare
// reading each line of the target before writing it.
constexpr std::int64_t kStreamedBytes = std::int64_t{16} << 20;

inline bool swapsRedBlue(const ImageLayout& layout)
{
    return layout.bitCount == 24 || layout.bitCount == 32;
}

// Converts `bytes` bytes of whole pixels at `from` into `to` (which is `from`
// or does not overlap it): red first for 24 and 32 bits, a plain copy
// otherwise.
inline void toRedFirst(const ImageLayout& layout, const unsigned char* from, unsigned char* to, std::size_t bytes,
                       Stores stores = Stores::cached)
{
    if (swapsRedBlue(layout)) {
        const auto pixelBytes = static_cast<std::size_t>(layout.bytesPerPixel);
        copySwappingRedBlue(from, to, bytes / pixelBytes, pixelBytes, stores);
    } else if (from != to) {
        std::memcpy(to, from, bytes);
    }
}

// The rows of one band of the image (`rowCount` rows from `firstRow`):
// stored rows (file order) map to their top-row-first places at a stride;
// optionally a second buffer of the same geometry gets the red-first copy,
// or the rows themselves are made red first.
class RowWriter {
public:
    RowWriter(const ImageLayout& layout, std::int64_t firstRow, std::int64_t rowCount, unsigned char* rows,
              std::size_t stride, unsigned char* redFirstCopy, bool redFirstInPlace)
        : layout_(layout), firstRow_(firstRow), rows_(rows), stride_(stride), copy_(redFirstCopy),
          inPlace_(redFirstInPlace),
          stores_(rowCount * layout.lineBytes >= kStreamedBytes ? Stores::streamed : Stores::cached)
    {
    }

    unsigned char* pixelRow(std::int64_t storedRow) const { return rows_ + rowOffset(storedRow); }

    // Whether rows are made red first in place, so that a row already in
    // memory can instead be converted straight into its place.
    bool swapsInPlace() const { return copy_ == nullptr && inPlace_ && swapsRedBlue(layout_); }

    // Stored row `storedRow`, red first, from its stored bytes at `from`.
    void convertRow(const unsigned char* from, std::int64_t storedRow) const
    {
        toRedFirst(layout_, from, pixelRow(storedRow), static_cast<std::size_t>(layout_.lineBytes), stores_);
    }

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
                toRedFirst(layout_, rows_ + at, copy_ + at, bytes, stores_);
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
    Stores stores_;  // of red-first rows made from other bytes
};

// Uncompressed stored rows [firstStored, firstStored + rowCount), bottom row
// first unless the header said otherwise, each padded to four bytes, read
// straight into their places; what the file does not supply ends up zero,
// written here unless `zeroed` says the buffers came zero already. Sets
// `incomplete` when the file ended inside the rows.
BmpError readStoredRows(ByteSource& source, const ImageLayout& layout, std::int64_t firstStored,
                        std::int64_t rowCount, const RowWriter& rows, bool zeroed, bool& incomplete);

// Uncompressed images: reads image rows [firstRow, firstRow + rowCount), top
// row first, and only the bytes of those rows. Bytes the file does not
// supply are written as 0. The caller checks the band against the image.
BmpError readBand(ByteSource& source, const ImageLayout& layout, std::int64_t firstRow, std::int64_t rowCount,
                  const BandTarget& target, bool& incomplete);

// RGBA rows are read in batches of up to this many bytes (at least one row).
constexpr std::int64_t kRgbaBatchBytes = kBatchBytes;
// Previews expand sampled pixels in pieces of up to this many pixels.
constexpr std::int64_t kRgbaSampleChunk = 4096;
static_assert(kRgbaSampleChunk % 8 == 0, "a piece starts on a byte at every depth");
// Sampled pixels further apart than this many bytes are read one by one.
constexpr std::int64_t kRgbaSampleGap = 64;

// A buffer that grows to the largest size asked of it and keeps it.
class Scratch {
public:
    // At least `size` bytes; throws std::bad_alloc, keeping the old buffer.
    unsigned char* get(std::size_t size);

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

// Where sampled RGBA rows go: row i at rows + i * stride, 4 bytes a pixel.
struct RgbaTarget {
    unsigned char* rows = nullptr;
    std::size_t stride = 0;
};

// Converts `count` stored pixels of `layout`'s row format at `source`
// (sourceSize bytes) into `target`; returns the pixels converted.
std::size_t convertRow(const VariantLayout& layout, const unsigned char* source, std::size_t sourceSize,
                       unsigned char* target, std::size_t targetSize, std::size_t count);

// Rows firstRow, firstRow + 1, ... of the uncompressed image sampled every
// `step` rows and columns, top row first, reading only the bytes of the
// sampled rows, and of a preview's rows only pieces around the sampled
// pixels. Pixels the file does not supply are transparent black, and then
// `incomplete` is set (else cleared). The caller checks the band against
// the image.
// Of each row, only sampled columns [firstColumn, firstColumn + columnCount)
// are written (a rectangle narrower than the rows is read in pieces as a
// preview is).
BmpError readRgbaRows(ByteSource& source, const VariantLayout& layout, std::int64_t firstRow,
                      std::int64_t rowCount, std::int64_t firstColumn, std::int64_t columnCount, std::int64_t step,
                      const RgbaTarget& target, Scratch& scratch, bool& incomplete);

} // namespace imagecodec::detail
