// The every-variant decoder held to the plain reference decoder's RGBA
// half: the refusal and what info() says of the headers, then every row in
// bands and as a reduced preview, over a file and over memory. Files the
// loader reads also open as loadable and give the same RGBA rows, and their
// stored rows stay available; other files decode to RGBA only.
#include "BandChecks.h"
#include "FuzzCheck.h"
#include "MemoryFile.h"
#include "ReferenceBmp.h"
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
using imagecodec::PixelFormat;
using imagecodec::PixelOrder;
using imagecodec::Variants;

// Rows one pass checks at the most; taller images are checked at their top
// and bottom, where bands begin, end and pass the end of the file's data.
constexpr std::int64_t kMaxCheckedRows = std::int64_t{1} << 14;

// Bands walked as `walk` says: top band first or bottom band first, whole
// rows or rectangles of random columns.
void decodeInBands(BmpDecoder& decoder, Choices& choices, std::int32_t step, const bmptest::ReferenceRgba& expected,
                   Walk walk = {})
{
    const std::int64_t rows = decoder.sampledHeight(step);
    const auto rowBytes = static_cast<std::int64_t>(decoder.rowBytes(step, PixelFormat::rgba8));
    require(rows == (std::int64_t{expected.height} + step - 1) / step);
    require(rowBytes == std::int64_t{decoder.sampledWidth(step)} * 4);
    std::vector<unsigned char> band;
    std::int64_t first = 0;  // counted from the bottom when walking bottom up
    do {
        const bool tall = rows > kMaxCheckedRows;
        const std::int64_t top = kMaxCheckedRows / 2;
        const std::int64_t left = tall && first < top ? top - first : rows - first;
        const std::int64_t count =
            left == 0 ? 0
                      : 1 + static_cast<std::int64_t>(choices.below(
                                static_cast<std::uint64_t>(choices.below(2) == 0 ? std::min<std::int64_t>(left, 4) : left)));
        const std::int64_t firstRow = walk.bottomUp ? rows - first - count : first;
        const std::int64_t columns = decoder.sampledWidth(step);
        std::int64_t firstColumn = 0;
        std::int64_t columnCount = columns;
        if (walk.columns && columns > 0) {
            firstColumn = static_cast<std::int64_t>(choices.below(static_cast<std::uint64_t>(columns)));
            columnCount = 1 + static_cast<std::int64_t>(choices.below(static_cast<std::uint64_t>(columns - firstColumn)));
        }
        const std::int64_t bytes = columnCount * 4;
        const std::int64_t stride = bytes == 0 ? 0 : bytes + static_cast<std::int64_t>(choices.below(9));
        const std::int64_t size = count == 0 ? 0 : (count - 1) * stride + bytes;
        band.assign(static_cast<std::size_t>(std::max<std::int64_t>(size, 1)), 0xA5);
        const DecodeOptions options{PixelOrder::redFirst, step, PixelFormat::rgba8};
        require(decoder.decodeRect(static_cast<std::int32_t>(firstColumn), static_cast<std::int32_t>(columnCount),
                                   static_cast<std::int32_t>(firstRow), static_cast<std::int32_t>(count), band.data(),
                                   static_cast<std::size_t>(size), static_cast<std::size_t>(stride), options));
        require(decoder.errorCode() == BmpError::none);
        bool incomplete = false;
        for (std::int64_t i = 0; i < count && bytes > 0; ++i) {
            const unsigned char* row = band.data() + i * stride;
            require(isSampledRow(row, expected.pixels, expected.width, 4, firstRow + i, step, firstColumn, columnCount));
            if (i + 1 < count) {
                require(isUntouched(row + bytes, static_cast<std::size_t>(stride - bytes)));
            }
            incomplete = incomplete || expected.rowIncomplete[static_cast<std::size_t>((firstRow + i) * step)];
        }
        // Previews and rectangles read rows only up to their last pixel.
        require(step > 1 || walk.columns || rowBytes == 0 || decoder.incomplete() == incomplete);
        require(!decoder.incomplete() || incomplete);
        first += count;
        if (tall && first == top) {
            first = rows - top;
        }
    } while (first < rows);
}

// The whole picture in one call, as RgbaImage asks for it (run-length
// streams then decode straight into the caller's rows), at a stride of a few
// bytes more than a row; pictures of more than 16 Mi pixels only by bands.
void decodeWhole(BmpDecoder& decoder, Choices& choices, const bmptest::ReferenceRgba& expected)
{
    const auto rowBytes = static_cast<std::int64_t>(decoder.rowBytes(1, PixelFormat::rgba8));
    const std::int64_t rows = decoder.height();
    if (rowBytes == 0 || rows == 0 || rows * rowBytes > (std::int64_t{64} << 20)) {
        return;
    }
    const std::int64_t stride = rowBytes + static_cast<std::int64_t>(choices.below(9));
    std::vector<unsigned char> image(static_cast<std::size_t>((rows - 1) * stride + rowBytes), 0xA5);
    const DecodeOptions options{PixelOrder::redFirst, 1, PixelFormat::rgba8};
    require(decoder.decodeRows(0, static_cast<std::int32_t>(rows), image.data(), image.size(),
                               static_cast<std::size_t>(stride), options));
    bool incomplete = false;
    for (std::int64_t row = 0; row < rows; ++row) {
        const unsigned char* at = image.data() + row * stride;
        require(isSampledRow(at, expected.pixels, expected.width, 4, row, 1, 0, expected.width));
        if (row + 1 < rows) {
            require(isUntouched(at + rowBytes, static_cast<std::size_t>(stride - rowBytes)));
        }
        incomplete = incomplete || expected.rowIncomplete[static_cast<std::size_t>(row)];
    }
    require(decoder.incomplete() == incomplete);
}

void checkInfo(const BmpDecoder& decoder, const bmptest::ReferenceRgba& expected)
{
    const imagecodec::BmpInfo& info = decoder.info();
    require(info.headerSize == expected.headerSize && info.bitCount == expected.bitCount &&
            info.compression == expected.compression && info.paletteEntries == expected.paletteEntries);
    require(info.redMask == expected.masks[0] && info.greenMask == expected.masks[1] &&
            info.blueMask == expected.masks[2] && info.alphaMask == expected.masks[3]);
    require(info.alphaUsed == expected.alphaUsed && info.topDown == expected.topDown);
    require(static_cast<std::int64_t>(info.profile.offset) == expected.profileOffset &&
            static_cast<std::int64_t>(info.profile.size) == expected.profileSize);
    require(static_cast<std::int64_t>(info.embedded.offset) == expected.embeddedOffset &&
            static_cast<std::int64_t>(info.embedded.size) == expected.embeddedSize);
}

void checkAll(BmpDecoder& decoder, bool opened, Choices& choices, const bmptest::ReferenceRgba& expected,
              const bmptest::ReferenceImage& loadable)
{
    require(decoder.errorCode() == expected.error && !decoder.systemError());
    require(opened == (expected.error == BmpError::none));
    checkInfo(decoder, expected);
    if (!opened) {
        return;
    }
    require(decoder.width() == expected.width && decoder.height() == expected.height);
    if (choices.below(2) == 0) {
        decodeWhole(decoder, choices, expected);
    }
    const auto step = static_cast<std::int32_t>(choices.below(16) == 0 ? 1000 : 2 + choices.below(8));
    // First bottom band first, whole rows or rectangles, sampled or not, as
    // run-length streams are decoded on from a kept place; then bands going
    // back, which they decode from the whole image.
    const std::int32_t firstStep = choices.below(2) == 0 ? 1 : step;
    const bool rects = choices.below(2) == 0;
    decodeInBands(decoder, choices, firstStep, expected, {true, rects});
    decodeInBands(decoder, choices, 1, expected);
    decodeInBands(decoder, choices, step, expected);
    decodeInBands(decoder, choices, choices.below(2) == 0 ? 1 : step, expected, {false, true});
    // Stored rows exactly where the loader reads the file.
    unsigned char canary = 0xA5;
    if (loadable.error == BmpError::none) {
        require(decoder.dataSize() == loadable.dataSize && decoder.bitCount() == loadable.bitCount);
    } else {
        require(decoder.rowBytes(1) == 0 && decoder.dataSize() == 0);
        require(!decoder.decodeRows(0, 1, &canary, 1, 1));
        require(decoder.errorCode() == BmpError::rgbaOnly && canary == 0xA5);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bmptest::ReferenceRgba expected = bmptest::referenceRgba(data, size);
    const bmptest::ReferenceImage loadable = bmptest::referenceLoad(data, size);
    Choices choices(data, size);

    static fuzzing::MemoryFile file("fuzz_variants");
    file.assign(data, size);
    {
        BmpDecoder decoder;
        const bool opened = decoder.open(data, size, Variants::all);
        checkAll(decoder, opened, choices, expected, loadable);
    }
    {
        BmpDecoder decoder;
        const bool opened = decoder.open(file.path().c_str(), Variants::all);
        checkAll(decoder, opened, choices, expected, loadable);
    }
    {
        // Opened as the loader opens it: the loader's outcome, and RGBA rows
        // as every-variant decoding gives them.
        BmpDecoder decoder;
        const bool opened = decoder.open(data, size, Variants::loadable);
        require(opened == (loadable.error == BmpError::none) && decoder.errorCode() == loadable.error);
        if (opened) {
            require(expected.error == BmpError::none);
            decodeInBands(decoder, choices, 1, expected, {choices.below(2) == 0, false});
        }
    }
    return 0;
}
