/*
 * Cuts a sampled rectangle out of an image, either from the uncompressed pixel data in the file or
 * from an image already decoded in memory. Both routes use the same coordinates: a sampled row or
 * column times the step is the image's row or column, and the chosen pixels land side by side in
 * target rows that start target.stride bytes apart. The exchange of red and blue comes last, in
 * place on each finished target row, so the copying itself never deals with channels.
 */
#include "RectDecode.h"

#include "PixelConvert.h"

#include <algorithm>
#include <cstring>

namespace imagecodec::detail {

namespace {

void makeRedFirst(const ImageLayout& layout, unsigned char* row, std::int64_t pixels)
{
    // Other depths must be left alone: copySwappingRedBlue treats any pixel size but 3 as 4 bytes,
    // so it would mix up neighbouring one-byte pixels.
    if (layout.bitCount == 24 || layout.bitCount == 32) {
        copySwappingRedBlue(row, row, static_cast<std::size_t>(pixels), static_cast<std::size_t>(layout.bytesPerPixel));
    }
}

// Reads `count` bytes at `at` of the pixel data into `to`, zero past the
// end of the data, and then sets `incomplete`. Returns false on a read error.
bool readData(ByteSource& source, const ImageLayout& layout, std::int64_t at, std::int64_t count, unsigned char* to,
              bool& incomplete)
{
    std::int64_t got = 0;
    // The length is cut at the end of the pixel data so that whatever follows it in the file is
    // not taken for pixels. With encodedLength 100, at 96 and count 12, at most 4 bytes are read
    // and the other 8 become 0.
    if (at < layout.encodedLength) {
        got = source.readAt(to, static_cast<std::size_t>(std::min(count, layout.encodedLength - at)),
                            layout.dataOffset + at);
        // Only a negative result is an error; a short read goes on to the zero fill.
        if (got < 0) {
            return false;
        }
    }
    std::memset(to + got, 0, static_cast<std::size_t>(count - got));
    // Accumulates over the calls of one readRect, so a later full read does not hide an earlier
    // short one.
    incomplete = incomplete || got < count;
    return true;
}

} // namespace

BmpError readRect(ByteSource& source, const ImageLayout& layout, const SampledRect& rect,
                  const BandTarget& target, unsigned char* scratch, bool& incomplete)
{
    incomplete = false;
    const std::int64_t pixelBytes = layout.bytesPerPixel;
    // A pixel size of 0 has to leave here, since pitch would be 0 and the division for perRead
    // would fail.
    if (rect.rowCount == 0 || rect.columnCount == 0 || pixelBytes == 0) {
        return BmpError::none;
    }
    const std::int64_t step = rect.step;
    const std::int64_t pitch = step * pixelBytes;  // bytes from one sampled pixel to the next
    // Sampled pixels one read takes: as many as a scratch buffer spans.
    const std::int64_t perRead =
        step == 1 ? rect.columnCount
                  : std::max<std::int64_t>(1, (static_cast<std::int64_t>(kRectScratchBytes) - pixelBytes) / pitch + 1);
    for (std::int64_t i = 0; i < rect.rowCount; ++i) {
        const std::int64_t imageRow = (rect.firstRow + i) * step;
        // Files stored bottom row first count from the other end: with height 10, image row 0 is
        // stored row 9.
        const std::int64_t storedRow = layout.topRowFirst ? imageRow : layout.height - 1 - imageRow;
        const std::int64_t rowStart = storedRow * layout.storedLineBytes;
        unsigned char* out = target.rows + static_cast<std::size_t>(i) * target.stride;
        for (std::int64_t done = 0; done < rect.columnCount;) {
            const std::int64_t count = std::min(perRead, rect.columnCount - done);
            // firstColumn and done count sampled pixels, so both are multiplied by pitch and not
            // by pixelBytes.
            const std::int64_t at = rowStart + (rect.firstColumn + done) * pitch;
            unsigned char* to = out + done * pixelBytes;
            // Unsampled pixels are adjacent, so the whole row is one read straight into the target
            // and scratch is not touched.
            if (step == 1) {
                if (!readData(source, layout, at, count * pixelBytes, to, incomplete)) {
                    return BmpError::readFailed;
                }
            } else {
                // The span ends with the last sampled pixel rather than a full pitch later, which
                // keeps it inside scratch. With step 4 and 3-byte pixels, pitch is 12 and perRead
                // is (65536 - 3) / 12 + 1 = 5462, spanning 5461 * 12 + 3 = 65535 bytes.
                if (!readData(source, layout, at, (count - 1) * pitch + pixelBytes, scratch, incomplete)) {
                    return BmpError::readFailed;
                }
                for (std::int64_t k = 0; k < count; ++k) {
                    std::memcpy(to + k * pixelBytes, scratch + k * pitch, static_cast<std::size_t>(pixelBytes));
                }
            }
            done += count;
        }
        if (target.redFirst) {
            makeRedFirst(layout, out, rect.columnCount);
        }
    }
    return BmpError::none;
}

void copyRect(const unsigned char* image, const ImageLayout& layout, const SampledRect& rect,
              const BandTarget& target)
{
    const std::int64_t pixelBytes = layout.bytesPerPixel;
    const std::int64_t pitch = rect.step * pixelBytes;
    for (std::int64_t i = 0; i < rect.rowCount; ++i) {
        // The decoded image is already top row first, so no row is mirrored as in readRect, and
        // rows are lineBytes apart, not storedLineBytes. With step 2 and firstRow 3, the second
        // rectangle row (i = 1) is image row 8.
        const unsigned char* from =
            image + (rect.firstRow + i) * rect.step * layout.lineBytes + rect.firstColumn * pitch;
        unsigned char* out = target.rows + static_cast<std::size_t>(i) * target.stride;
        if (rect.step == 1) {
            std::memcpy(out, from, static_cast<std::size_t>(rect.columnCount * pixelBytes));
        } else {
            for (std::int64_t k = 0; k < rect.columnCount; ++k) {
                std::memcpy(out + k * pixelBytes, from + k * pitch, static_cast<std::size_t>(pixelBytes));
            }
        }
        if (target.redFirst) {
            makeRedFirst(layout, out, rect.columnCount);
        }
    }
}

} // namespace imagecodec::detail
