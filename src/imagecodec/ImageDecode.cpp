// The dispatch under Bmp::load and BmpDecoder: the header, then each path
// in its own file (stored rows, run-length streams, rectangles and samples).
#include "ImageDecode.h"

namespace imagecodec::detail {

// Turns a byte source into a checked layout and then into pixels. readLayout must succeed first,
// because needsZeroedBuffers and decodeImage rely on its sizes; the caller allocates buffers
// between those two and passes the zeroing choice on. A header read that comes up short is judged
// by readHeader from its actual length.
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
    // The last row's padding may be absent. Two rows of 9 bytes, stored as 12, need 12 + 9 = 21
    // bytes, not 24.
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
    if (layout.rle8) {
        return decodeRle8Image(source, layout, pixels, rgbPixels, incomplete);
    }
    const RowWriter rows(layout, 0, layout.height, pixels, static_cast<std::size_t>(layout.lineBytes), rgbPixels,
                         false);
    return readStoredRows(source, layout, 0, layout.height, rows, zeroed, incomplete);
}

} // namespace imagecodec::detail
