// Every way of reading the same bytes must give the same image: load on a
// file, loadFromMemory, and the streaming decoder over a file and over
// memory, band by band in both pixel orders, bottom band first and top band
// first, in rectangles and as a reduced preview. All of them are held to the
// plain reference decoder. Band heights, columns, strides and the preview
// step come from the input's own bytes, so the fuzzer explores them along
// with the file.
#include "BandChecks.h"
#include "FuzzCheck.h"
#include "LoadChecks.h"
#include "MemoryFile.h"
#include "ReferenceBmp.h"
#include "imagecodec/Bmp.h"
#include "imagecodec/BmpDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using fuzzing::Choices;
using fuzzing::isSampledRow;
using fuzzing::isUntouched;
using fuzzing::require;
using fuzzing::Walk;
using imagecodec::BmpDecoder;
using imagecodec::BmpError;
using imagecodec::DecodeOptions;
using imagecodec::PixelOrder;

// How many rows the next band takes: often a few, sometimes a large share
// of what is left, now and then none at all.
std::int64_t bandHeight(Choices& choices, std::int64_t left)
{
    switch (choices.below(8)) {
    case 0:
        return 0;
    case 1:
    case 2:
    case 3:
        return 1 + static_cast<std::int64_t>(choices.below(static_cast<std::uint64_t>(left)));
    default:
        return 1 + static_cast<std::int64_t>(choices.below(static_cast<std::uint64_t>(std::min<std::int64_t>(left, 4))));
    }
}

// Rows one pass decodes and checks at the most. An image may declare tens of
// millions of one-pixel rows; checking each of them, six passes an input,
// took over ten seconds under the sanitizers. Taller images are checked at
// their top and bottom, where their bands begin, end and pass the end of the
// file's data; the rows between take the same path.
constexpr std::int64_t kMaxCheckedRows = std::int64_t{1} << 16;

// Decodes the image sampled every `step` pixels in bands into buffers of
// exactly the documented size, with a stride of a few bytes more than a row,
// and compares each row with the reference. The bytes between rows must stay
// as they were. A band says it is incomplete only when the reference is, and
// for the full image some band does exactly then: its checked rows include
// the top and the bottom row, one of which is the file's last.
void decodeInBands(BmpDecoder& decoder, Choices& choices, std::int32_t step, PixelOrder order,
                   const bmptest::ReferenceImage& expected, Walk walk = {})
{
    const std::vector<unsigned char>& image = order == PixelOrder::file ? expected.pixels : expected.rgbPixels;
    const std::int64_t rows = decoder.sampledHeight(step);
    const std::int64_t columns = decoder.sampledWidth(step);
    const auto rowBytes = static_cast<std::int64_t>(decoder.rowBytes(step));
    const std::int64_t pixelBytes = expected.bitCount / 8;
    require(rows == (std::int64_t{expected.height} + step - 1) / step);
    require(columns == (std::int64_t{expected.width} + step - 1) / step);
    require(rowBytes == columns * pixelBytes);

    std::vector<unsigned char> band;
    bool someIncomplete = false;
    std::int64_t first = 0;  // counted from the bottom when walking bottom up
    do {
        const bool tall = rows > kMaxCheckedRows;
        const std::int64_t top = kMaxCheckedRows / 2;  // rows checked at each end of a tall image
        const std::int64_t left = tall && first < top ? top - first : rows - first;
        const std::int64_t count = left == 0 ? 0 : bandHeight(choices, left);
        const std::int64_t firstRow = walk.bottomUp ? rows - first - count : first;
        std::int64_t firstColumn = 0;
        std::int64_t columnCount = columns;
        if (walk.columns && columns > 0) {
            firstColumn = static_cast<std::int64_t>(choices.below(static_cast<std::uint64_t>(columns)));
            columnCount = 1 + static_cast<std::int64_t>(choices.below(static_cast<std::uint64_t>(columns - firstColumn)));
        }
        const std::int64_t bytes = columnCount * pixelBytes;
        // Rows of no bytes take no room, however many there are.
        const std::int64_t stride = bytes == 0 ? 0 : bytes + static_cast<std::int64_t>(choices.below(5));
        const std::int64_t size = count == 0 ? 0 : (count - 1) * stride + bytes;
        band.assign(static_cast<std::size_t>(std::max<std::int64_t>(size, 1)), 0xA5);
        const DecodeOptions options{order, step};
        require(walk.columns ? decoder.decodeRect(static_cast<std::int32_t>(firstColumn),
                                                  static_cast<std::int32_t>(columnCount),
                                                  static_cast<std::int32_t>(firstRow), static_cast<std::int32_t>(count),
                                                  band.data(), static_cast<std::size_t>(size),
                                                  static_cast<std::size_t>(stride), options)
                             : decoder.decodeRows(static_cast<std::int32_t>(firstRow), static_cast<std::int32_t>(count),
                                                  band.data(), static_cast<std::size_t>(size),
                                                  static_cast<std::size_t>(stride), options));
        require(decoder.errorCode() == BmpError::none);
        require(expected.incomplete || !decoder.incomplete());
        someIncomplete = someIncomplete || decoder.incomplete();
        for (std::int64_t i = 0; i < count && bytes > 0; ++i) {
            const unsigned char* row = band.data() + i * stride;
            require(isSampledRow(row, image, expected.width, pixelBytes, firstRow + i, step, firstColumn, columnCount));
            if (i + 1 < count) {
                require(isUntouched(row + bytes, static_cast<std::size_t>(stride - bytes)));
            }
        }
        first += count;
        if (tall && first == top) {
            first = rows - top;
        }
    } while (first < rows);
    require(step > 1 || walk.columns || someIncomplete == expected.incomplete);
}

// An open decoder agrees with the reference on the geometry and on every
// row, in both orders and as a preview; a closed one reports the same
// refusal as the reference.
void checkDecoder(BmpDecoder& decoder, bool opened, Choices& choices, const bmptest::ReferenceImage& expected)
{
    require(decoder.errorCode() == expected.error && !decoder.systemError());
    require(opened == (expected.error == BmpError::none));
    require(decoder.isOpen() == opened);
    if (!opened) {
        require(decoder.width() == 0 && decoder.height() == 0 && decoder.dataSize() == 0);
        return;
    }
    require(decoder.width() == expected.width && decoder.height() == expected.height &&
            decoder.bitCount() == expected.bitCount && decoder.dataSize() == expected.dataSize &&
            decoder.bytesPerPixel() == expected.bitCount / 8);

    const bool fileFirst = choices.below(2) == 0;
    // Steps of 2 to 9, or now and then one wider than most images.
    const auto step = static_cast<std::int32_t>(choices.below(16) == 0 ? 1000 : 2 + choices.below(8));
    // First bottom band first, whole rows or rectangles, sampled or not, as
    // RLE8 streams are decoded on from a kept place; then bands going back,
    // which RLE8 decodes from the whole image.
    const bool rects = choices.below(2) == 0;
    decodeInBands(decoder, choices, choices.below(2) == 0 ? 1 : step, PixelOrder::file, expected, {true, rects});
    decodeInBands(decoder, choices, 1, fileFirst ? PixelOrder::file : PixelOrder::redFirst, expected);
    decodeInBands(decoder, choices, 1, fileFirst ? PixelOrder::redFirst : PixelOrder::file, expected);
    decodeInBands(decoder, choices, step, choices.below(2) == 0 ? PixelOrder::file : PixelOrder::redFirst, expected);
    decodeInBands(decoder, choices, choices.below(2) == 0 ? 1 : step, PixelOrder::redFirst, expected, {false, true});

    // A band past the last row writes nothing and says why.
    unsigned char canary = 0xA5;
    require(!decoder.decodeRows(decoder.height(), 1, &canary, 1, 1));
    require(decoder.errorCode() == BmpError::invalidRows && canary == 0xA5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bmptest::ReferenceImage expected = bmptest::referenceLoad(data, size);
    Choices choices(data, size);

    static fuzzing::MemoryFile file("fuzz_decoder");
    file.assign(data, size);
    {
        imagecodec::Bmp bmp;
        const bool loaded = bmp.load(file.path().c_str());
        fuzzing::checkAgainstReference(bmp, loaded, expected);
    }
    {
        imagecodec::Bmp bmp;
        const bool loaded = bmp.loadFromMemory(data, size);
        fuzzing::checkAgainstReference(bmp, loaded, expected);
    }
    {
        BmpDecoder decoder;
        const bool opened = decoder.open(file.path().c_str());
        checkDecoder(decoder, opened, choices, expected);
    }
    {
        BmpDecoder decoder;
        const bool opened = decoder.open(data, size);
        checkDecoder(decoder, opened, choices, expected);
    }
    return 0;
}
