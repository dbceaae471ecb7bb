/*
 * Checks the raw-buffer helpers of imagecodec one by one: run-length decoding, row flipping,
 * red/blue exchange, distinct value counting and grey palette filling. The tests are mostly tables
 * whose rows give the input bytes, the size arguments and the bytes expected afterwards. A loop
 * copies each row's input into a HeapBytes or prefills one, calls the helper, then compares the
 * entire contents, so a stray write inside the buffer shows up as well as a wrong result. Null
 * pointers are passed outside the tables, and SCOPED_TRACE puts the row's name into a failure
 * message.
 */
#include "BmpBuilder.h"
#include "HeapBytes.h"
#include "PixelPaths.h"
#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using bmptest::Bytes;
using bmptest::HeapBytes;

namespace {

// Prefill for output buffers. None of the tables expects a helper to write this value, so finding
// it afterwards means the byte was left alone.
constexpr unsigned char kUntouched = 0xAA;

} // namespace

TEST(ExpandRle8, DecodesContiguouslyAndStaysInsideBothBuffers)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::size_t outSize;
        Bytes out;  // kUntouched where nothing may be written
        // Tells whether the end code 0, 1 was met, not whether the output was filled: the even
        // literal at the very end fills all 4 bytes and still gives false.
        bool endReached;
    };
    constexpr unsigned char U = kUntouched;
    // In the first row 2, 9 gives 9, 9; then 0, 3 copies 1, 2, 3 and skips the pad byte 0 that
    // rounds the odd literal up to even length; 0, 1 ends it. A full output must not stop the
    // parsing: with outSize 0 the decoder still has to step over a run, a literal and its pad to
    // find the end code and return true.
    const std::vector<Case> cases = {
        {"run, odd literal with pad, end", {2, 9, 0, 3, 1, 2, 3, 0, 0, 1}, 5, {9, 9, 1, 2, 3}, true},
        {"end of line and delta do not move",
         {1, 4, 0, 0, 1, 5, 0, 2, 7, 7, 1, 6, 0, 1}, 3, {4, 5, 6}, true},
        {"codes after the end are ignored", {1, 4, 0, 1, 1, 5}, 2, {4, U}, true},
        {"no end of bitmap", {2, 3}, 3, {3, 3, U}, false},
        {"empty stream", {}, 1, {U}, false},
        {"lone count byte", {5}, 1, {U}, false},
        {"pair cut after its count", {1, 4, 0}, 2, {4, U}, false},
        {"run longer than the output is clipped", {200, 7, 0, 1}, 3, {7, 7, 7}, true},
        {"run into a full output", {3, 1, 2, 2, 0, 0, 0, 1}, 3, {1, 1, 1}, true},
        {"literal longer than the output is clipped", {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, 3, {1, 2, 3}, true},
        {"literal longer than the stream", {0, 200, 1, 2, 3}, 5, {1, 2, 3, U, U}, false},
        {"odd literal at the very end, no pad", {0, 3, 1, 2, 3}, 4, {1, 2, 3, U}, false},
        {"even literal at the very end", {0, 4, 1, 2, 3, 4}, 4, {1, 2, 3, 4}, false},
        {"delta cut short", {1, 1, 0, 2, 5}, 2, {1, U}, false},
        {"empty output", {3, 3, 0, 3, 1, 2, 3, 0, 0, 1}, 0, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeapBytes encoded(c.stream);
        HeapBytes out(Bytes(c.outSize, kUntouched));
        EXPECT_EQ(imagecodec::expandRle8(encoded.data(), encoded.size(), out.data(), out.size()), c.endReached);
        EXPECT_EQ(out.contents(), c.out);
    }
}

TEST(ExpandRle8, AbsentBufferReturnsFalseAndTouchesNothing)
{
    // A complete stream that would fill all 3 output bytes and return true, so the false below can
    // only come from the null output pointer.
    HeapBytes encoded({3, 7, 0, 1});
    HeapBytes out(Bytes(3, kUntouched));
    EXPECT_FALSE(imagecodec::expandRle8(nullptr, 4, out.data(), out.size()));
    EXPECT_EQ(out.contents(), Bytes(3, kUntouched));
    EXPECT_FALSE(imagecodec::expandRle8(encoded.data(), encoded.size(), nullptr, 3));
    EXPECT_EQ(encoded.contents(), (Bytes{3, 7, 0, 1}));
}

TEST(FlipRows, ExchangesRowsOnlyWhenTheCountsFitTheBuffer)
{
    struct Case {
        const char* name;
        Bytes rows;
        std::int32_t width;
        std::int32_t height;
        std::int32_t bytesPerPixel;
        Bytes flipped;
    };
    const Bytes six = {1, 2, 3, 4, 5, 6};
    // Rows move only if width x height x bytesPerPixel fits the buffer; one byte short means no
    // change at all, not a partial flip. Signs have to be checked before multiplying: -3 x 2 x -1
    // is 6, exactly the size of the buffer.
    const std::vector<Case> cases = {
        {"height 1", {1, 2, 3}, 3, 1, 1, {1, 2, 3}},
        {"height 2", six, 1, 2, 3, {4, 5, 6, 1, 2, 3}},
        {"height 3 keeps the middle row", six, 1, 3, 2, {5, 6, 3, 4, 1, 2}},
        {"height 6", six, 1, 6, 1, {6, 5, 4, 3, 2, 1}},
        {"bytes past the rows stay", {1, 2, 3, 4, 5, 6, 7}, 3, 2, 1, {4, 5, 6, 1, 2, 3, 7}},
        {"height 0", six, 3, 0, 1, six},
        {"width 0", six, 0, 2, 3, six},
        {"buffer one byte short", {1, 2, 3, 4, 5}, 3, 2, 1, {1, 2, 3, 4, 5}},
        {"negative width", six, -3, 2, 1, six},
        {"negative height", six, 3, -2, 1, six},
        {"negative bytes per pixel", six, 3, 2, -1, six},
        {"both negative", six, -3, 2, -1, six},
        {"width x bytes per pixel past the buffer", six, INT_MAX, 2, INT_MAX, six},
        {"rows past 2^63 bytes", six, INT_MAX, INT_MAX, INT_MAX, six},
        // 2^34-byte rows, 2^30 of them: 2^64 bytes, which wraps to 0.
        {"rows of exactly 2^64 bytes", Bytes(16, 7), 1 << 17, 1 << 30, 1 << 17, Bytes(16, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeapBytes rows(c.rows);
        imagecodec::flipRows(rows.data(), rows.size(), c.width, c.height, c.bytesPerPixel);
        EXPECT_EQ(rows.contents(), c.flipped);
    }
    // The counts describe exactly 6 bytes, so only the null check can stop this call. Returning
    // without a crash is the whole test.
    imagecodec::flipRows(nullptr, 6, 1, 2, 3);
}

TEST(ExchangeRedBlue, SwapsFirstAndThirdByteOfWholePixels)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t dataSize;
        std::int32_t bytesPerPixel;
        Bytes exchanged;
    };
    const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The exchange needs at least 3 bytes per pixel and a dataSize that is a positive multiple of
    // it. With 10 bytes at 3 per pixel, the three whole pixels stay unchanged too.
    const std::vector<Case> cases = {
        {"3 bytes per pixel", {1, 2, 3, 4, 5, 6}, 6, 3, {3, 2, 1, 6, 5, 4}},
        {"4 bytes per pixel keep the fourth", {1, 2, 3, 4, 5, 6, 7, 8}, 8, 4, {3, 2, 1, 4, 7, 6, 5, 8}},
        {"5 bytes per pixel keep the rest", ten, 10, 5, {3, 2, 1, 4, 5, 8, 7, 6, 9, 10}},
        {"only the first dataSize bytes", ten, 6, 3, {3, 2, 1, 6, 5, 4, 7, 8, 9, 10}},
        {"2 bytes per pixel", ten, 10, 2, ten},
        {"dataSize 10 at 3 bytes per pixel", ten, 10, 3, ten},
        {"dataSize 0", ten, 0, 3, ten},
        {"negative dataSize", ten, -9, 3, ten},
        {"negative bytes per pixel", ten, 9, -3, ten},
    };
    std::vector<Case> all = cases;
    // Long enough for every vector width, with a tail of a few pixels.
    for (const std::int32_t pixelBytes : {3, 4}) {
        // 131 is 128 + 3, so pixels remain after any power-of-two block size above 1.
        const std::int32_t size = 131 * pixelBytes;
        Case longer{"131 pixels", bmptest::pattern(static_cast<std::size_t>(size)), size, pixelBytes, {}};
        longer.exchanged = longer.bytes;
        // The expected bytes come from a plain scalar swap. Index k + 2 stays in range because
        // size is an exact multiple of pixelBytes.
        for (std::size_t k = 0; k < longer.exchanged.size(); k += static_cast<std::size_t>(pixelBytes)) {
            std::swap(longer.exchanged[k], longer.exchanged[k + 2]);
        }
        all.push_back(longer);
    }
    bmptest::forEachPixelPath([&] {
        for (const auto& c : all) {
            // Both long cases are named "131 pixels"; the pixel size tells them apart.
            SCOPED_TRACE(c.name + std::string(", ") + std::to_string(c.bytesPerPixel) + " bytes per pixel");
            // The copy is made inside the callback because exchanging twice restores the original,
            // so a reused buffer would spoil the next pass.
            HeapBytes bytes(c.bytes);
            imagecodec::exchangeRedBlue(bytes.data(), c.dataSize, c.bytesPerPixel);
            EXPECT_EQ(bytes.contents(), c.exchanged);
        }
    });
    imagecodec::exchangeRedBlue(nullptr, 6, 3);
}

TEST(CountDistinctValues, CountsByteValuesInUse)
{
    // Holds 768 bytes in descending order, each value three times. The expected count of 256 is
    // one more than an unsigned char can hold.
    Bytes everyValue;
    for (int round = 0; round < 3; ++round) {
        for (int value = 255; value >= 0; --value) {
            everyValue.push_back(static_cast<unsigned char>(value));
        }
    }
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t dataSize;
        std::int32_t count;
    };
    const std::vector<Case> cases = {
        {"0, 0, 255, 7", {0, 0, 255, 7}, 4, 3},
        {"one value many times", Bytes(1000, 42), 1000, 1},
        {"every value, three times", everyValue, static_cast<std::int32_t>(everyValue.size()), 256},
        {"only the first dataSize bytes", {1, 2, 3}, 2, 2},
        {"dataSize 0", {1, 2, 3}, 0, 0},
        {"negative dataSize", {1, 2, 3}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeapBytes bytes(c.bytes);
        EXPECT_EQ(imagecodec::countDistinctValues(bytes.data(), c.dataSize), c.count);
    }
    EXPECT_EQ(imagecodec::countDistinctValues(nullptr, 4), 0);
}

TEST(FillGreyPalette, WritesGreyEntriesInsideTheBuffer)
{
    struct Case {
        const char* name;
        std::size_t bufferSize;
        std::int32_t paletteSize;
        Bytes palette;
    };
    constexpr unsigned char U = kUntouched;
    // paletteSize counts bytes, not entries. Size 6 writes entry 0 in full and only the first two
    // bytes of entry 1.
    const std::vector<Case> cases = {
        {"two entries", 8, 8, {0, 0, 0, 0, 1, 1, 1, 0}},
        {"size not a multiple of 4 ends inside", 6, 6, {0, 0, 0, 0, 1, 1}},
        {"size smaller than the buffer", 8, 4, {0, 0, 0, 0, U, U, U, U}},
        {"size 0", 4, 0, {U, U, U, U}},
        {"negative size", 4, -4, {U, U, U, U}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeapBytes palette(Bytes(c.bufferSize, kUntouched));
        imagecodec::fillGreyPalette(palette.data(), c.paletteSize);
        EXPECT_EQ(palette.contents(), c.palette);
    }
    imagecodec::fillGreyPalette(nullptr, 1024);
}

TEST(FillGreyPalette, EntryIHoldsTheLowEightBitsOfI)
{
    // 2048 bytes make 512 entries, enough to pass index 255 and see the grey level start again at
    // 0.
    HeapBytes palette(Bytes(2048, kUntouched));
    imagecodec::fillGreyPalette(palette.data(), 2048);
    const Bytes bytes = palette.contents();
    struct Entry {
        std::size_t index;
        Bytes value;
    };
    for (const Entry& e : {Entry{0, {0, 0, 0, 0}}, Entry{128, {128, 128, 128, 0}}, Entry{255, {255, 255, 255, 0}},
                           Entry{256, {0, 0, 0, 0}}, Entry{511, {255, 255, 255, 0}}}) {
        SCOPED_TRACE("entry " + std::to_string(e.index));
        // Each entry takes 4 bytes, so entry 511 starts at byte 2044 and from + 4 lands exactly on
        // the end.
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(4 * e.index);
        EXPECT_EQ(Bytes(from, from + 4), e.value);
    }
}
