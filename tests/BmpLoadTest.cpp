/*
 * Builds small BMP files in memory, loads them into one Bmp record and compares the result byte by
 * byte with hand-written arrays or with a separate reference decoder. Test data passes from the
 * BmpFields header values and the stored rows through buildBmp to the loader; expected images are
 * written top row first and without padding. The tests cover uncompressed depths, RLE8 streams,
 * header variants, refused files and data that ends early. Refusals share expectFailure, which
 * requires the record to be empty as well as to carry the right sentence.
 */
#include "BmpBuilder.h"
#include "PixelPaths.h"
#include "ReferenceMatch.h"
#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using bmptest::BmpFields;
using bmptest::Bytes;
using bmptest::pixelsOf;
using bmptest::rgbOf;
using imagecodec::Bmp;

namespace {

// GoogleTest makes a new fixture for each test, so bmp starts empty there. Inside a test the same
// record is loaded again and again, so a loop over cases also checks that a load replaces what the
// previous one left.
struct LoadFixture : ::testing::Test {
    Bmp bmp;

    // The bytes of a file, straight from memory.
    bool load(const Bytes& file) { return bmp.loadFromMemory(file); }

    // A refused load must leave sizes of zero and null buffers along with its sentence. The null
    // pointers matter: an image that is validly empty also has a dataSize of 0, but its pointers
    // are not null.
    void expectFailure(const std::string& text)
    {
        EXPECT_EQ(bmp.errorText(), text);
        EXPECT_EQ(bmp.width(), 0);
        EXPECT_EQ(bmp.height(), 0);
        EXPECT_EQ(bmp.bitCount(), 0);
        EXPECT_EQ(bmp.dataSize(), 0);
        EXPECT_EQ(bmp.pixels(), nullptr);
        EXPECT_EQ(bmp.rgbPixels(), nullptr);
    }
};

using BmpLoad = LoadFixture;

} // namespace

// A 24-bit row of 3 pixels is 9 bytes and is stored as 12, because BMP rows end on a 4-byte
// boundary. The loaded image drops the pads, so dataSize is 3 x 2 x 3 = 18, and it starts with the
// row that was stored last.
TEST_F(BmpLoad, ThreeByTwoExampleDropsPaddingAndFlips)
{
    // Stored bottom row first, each 9-byte row padded with three zeros.
    const Bytes stored = {
        1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,           // bottom row
        11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0,  // top row
    };
    BmpFields fields;
    fields.width = 3;
    fields.height = 2;
    ASSERT_TRUE(load(bmptest::buildBmp(fields, stored)));
    EXPECT_EQ(bmp.errorText(), "No error.");
    EXPECT_EQ(bmp.dataSize(), 18);
    EXPECT_EQ(pixelsOf(bmp), (Bytes{11, 12, 13, 14, 15, 16, 17, 18, 19, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The second buffer has the same row order but swaps the first and third byte of each pixel:
    // 11, 12, 13 becomes 13, 12, 11.
    EXPECT_EQ(rgbOf(bmp), (Bytes{13, 12, 11, 16, 15, 14, 19, 18, 17, 3, 2, 1, 6, 5, 4, 9, 8, 7}));
}

TEST_F(BmpLoad, EveryDepthRowPaddingAndRowOrder)
{
    // At each depth, widths whose rows need every possible number of pad
    // bytes (16-bit rows only ever need 0 or 2, 32-bit rows none) and a wide
    // odd one; heights from one row (neither compacted nor flipped) up. The
    // padding holds non-zero bytes, which must not reach the image.
    struct Depth {
        int bitCount;
        std::vector<std::int32_t> widths;
    };
    // Pad bytes follow from the row length. At 24 bits, widths 1, 2, 3 and 4 give rows of 3, 6, 9
    // and 12 bytes, which need 1, 2, 3 and 0 pads; width 47 gives 141 bytes and 3 pads. At 8 bits,
    // widths 1 to 4 need 3, 2, 1 and 0.
    const Depth depths[] = {{8, {1, 2, 3, 4, 5, 6, 7, 47}},
                            {16, {1, 2, 3, 4, 7, 47}},
                            {24, {1, 2, 3, 4, 7, 47}},
                            {32, {1, 2, 3, 4, 7, 47}}};
    for (const Depth& depth : depths) {
        for (const std::int32_t width : depth.widths) {
            for (const std::int32_t rows : {1, 2, 3, 5, 33}) {
                for (const bool topRowFirst : {false, true}) {
                    SCOPED_TRACE(std::to_string(depth.bitCount) + "-bit " + std::to_string(width) + "x" +
                                 std::to_string(rows) + (topRowFirst ? ", top row first" : ""));
                    // Row length without padding. The division is exact because the depths above
                    // are multiples of 8, so a new depth below 8 bits would need rounding up here.
                    const std::int64_t lineBytes = std::int64_t{width} * depth.bitCount / 8;
                    const Bytes image = bmptest::pattern(static_cast<std::size_t>(lineBytes * rows),
                                                         static_cast<unsigned>(depth.bitCount + width + rows));
                    BmpFields fields;
                    fields.width = width;
                    // A negative height marks a file stored top row first. The expected image is
                    // the same for both signs; only the order of the stored rows changes.
                    fields.height = topRowFirst ? -rows : rows;
                    fields.bitCount = static_cast<std::int16_t>(depth.bitCount);
                    const Bytes file = bmptest::buildBmp(
                        fields, bmptest::storedRows(image, lineBytes, rows, topRowFirst, 0xA5));
                    // The builder's rows and the reference decoder agree...
                    const bmptest::ReferenceImage expected = bmptest::referenceLoad(file);
                    // Stops here when the builder and the reference disagree, so that a mistake in
                    // the test helpers is not reported as a loader failure.
                    ASSERT_EQ(expected.pixels, image);
                    // ...and the loader agrees with both, field by field and byte by byte.
                    bmptest::forEachPixelPath([&] { bmptest::expectMatchesReference(bmp, load(file), expected); });
                }
            }
        }
    }
}

TEST_F(BmpLoad, RefusesWithAClearSentence)
{
    // One complete stored row of a 1x1 24-bit image: three pixel bytes and one pad byte. With it
    // the default fields load, so a case is refused for the field it changes.
    const Bytes onePixel = {1, 2, 3, 0};
    struct Case {
        const char* name;
        BmpFields fields;
        Bytes data;
        const char* text;
    };
    // Each call starts from fresh default fields and returns them by value, so no change leaks
    // from one case into the next.
    auto with = [](auto change) {
        BmpFields fields;
        change(fields);
        return fields;
    };
    // The size cases sit at different limits. 32768 x 32768 x 2 bytes is exactly 2^31, one more
    // than a signed 32-bit size can hold. INT_MAX x INT_MAX x 4 is close to 2^64, so multiplying
    // in signed 64 bits without a check would overflow. 20000 x 20000 x 3 is 1,200,000,000, which
    // fits in 32 bits and is refused only because the file supplies so little data. A height of
    // -2^31 has no positive counterpart in 32 bits, so it cannot be negated into a row count.
    const std::vector<Case> cases = {
        {"second magic byte wrong", with([](BmpFields& f) { f.magic1 = 'X'; }), onePixel, "Magic ID is invalid."},
        {"first magic byte wrong", with([](BmpFields& f) { f.magic0 = 'X'; }), onePixel, "Magic ID is invalid."},
        {"1-bit", with([](BmpFields& f) { f.bitCount = 1; }), onePixel, "Unsupported format."},
        {"4-bit", with([](BmpFields& f) { f.bitCount = 4; }), onePixel, "Unsupported format."},
        {"12-bit", with([](BmpFields& f) { f.bitCount = 12; }), onePixel, "Unsupported format."},
        {"64-bit", with([](BmpFields& f) { f.bitCount = 64; }), Bytes(8), "Unsupported format."},
        {"negative bit count", with([](BmpFields& f) { f.bitCount = -24; }), onePixel, "Unsupported format."},
        {"RLE4", with([](BmpFields& f) { f.compression = 2; }), onePixel, "Unsupported compression mode."},
        {"bit fields", with([](BmpFields& f) { f.compression = 3; }), onePixel, "Unsupported compression mode."},
        {"RLE8 on 24-bit",
         with([](BmpFields& f) { f.compression = 1; }), Bytes{1, 1, 0, 1}, "Unsupported compression mode."},
        {"header size 0", with([](BmpFields& f) { f.infoSize = 0; }), onePixel, "Unsupported header size."},
        {"header size 16", with([](BmpFields& f) { f.infoSize = 16; }), onePixel, "Unsupported header size."},
        {"negative width", with([](BmpFields& f) { f.width = -1; }), onePixel, "Image dimensions are invalid."},
        {"height -2^31",
         with([](BmpFields& f) { f.height = INT_MIN; }), onePixel, "Image dimensions are invalid."},
        {"top-down RLE8",
         with([](BmpFields& f) { f.bitCount = 8; f.compression = 1; f.height = -1; }), Bytes{1, 1, 0, 1},
         "RLE8 images cannot be stored top row first."},
        {"dataSize over 2^31",
         with([](BmpFields& f) { f.width = 32768; f.height = 32768; f.bitCount = 16; }), onePixel,
         "Image is too large."},
        {"width x height over 2^63",
         with([](BmpFields& f) { f.width = INT_MAX; f.height = INT_MAX; f.bitCount = 32; }), onePixel,
         "Image is too large."},
        {"offset at the end of the file",
         with([](BmpFields& f) { f.dataOffset = 58; }), Bytes{}, "Pixel data offset is beyond the end of the file."},
        {"offset far beyond the file",
         with([](BmpFields& f) { f.dataOffset = 0xFFFFFFFF; }), onePixel,
         "Pixel data offset is beyond the end of the file."},
        {"a few bytes declaring 1.2 GB",
         with([](BmpFields& f) { f.width = 20000; f.height = 20000; }), onePixel,
         "Image is far larger than its pixel data can fill."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = bmptest::buildBmp(c.fields, c.data);
        EXPECT_FALSE(load(file));
        expectFailure(c.text);
        // The reference must give the same code, not just refuse as well. When a file breaks
        // several rules, both decoders therefore have to report the same one.
        EXPECT_EQ(bmptest::referenceLoad(file).error, bmp.errorCode());
    }
}

TEST_F(BmpLoad, RefusesFilesShorterThanTheirHeaders)
{
    // 1x1 24-bit files: the header, then three pixel bytes and one pad byte.
    // Each header needs its own bytes and no more: the core header 26.
    struct Case {
        const char* name;
        std::uint32_t infoSize;
        // 14 bytes of file header, the info header and 4 bytes of stored pixels: 14 + 40 + 4 = 58,
        // or 14 + 12 + 4 = 30.
        std::size_t fullLength;
        // Lengths at which the file must be refused. 17 is one byte short of the end of the header
        // size field, which occupies bytes 14 to 17; 25 is one byte short of the 26 that a core
        // header needs.
        std::vector<std::size_t> shortLengths;
    };
    const std::vector<Case> cases = {
        {"40-byte header", 40, 58, {0, 1, 17, 25, 37}},
        {"core header", 12, 30, {17, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFields fields;
        fields.infoSize = c.infoSize;
        const Bytes full = bmptest::buildBmp(fields, {1, 2, 3, 0});
        // The short lengths only mean what they claim if the builder lays the file out as
        // expected, so its size is checked before cutting.
        ASSERT_EQ(full.size(), c.fullLength);
        for (const std::size_t length : c.shortLengths) {
            SCOPED_TRACE("length " + std::to_string(length));
            const Bytes file(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(load(file));
            expectFailure("File is too short for a BMP header.");
            EXPECT_EQ(bmptest::referenceLoad(file).error, bmp.errorCode());
        }
        // The uncut file must load into the record that just failed, which shows that the length
        // alone caused the refusals.
        ASSERT_TRUE(load(full)) << bmp.errorText();
        EXPECT_EQ(pixelsOf(bmp), (Bytes{1, 2, 3}));
    }
}

TEST_F(BmpLoad, PathProblems)
{
    const bmptest::TempDir dir;
    EXPECT_FALSE(bmp.load(nullptr));
    expectFailure("File name is not defined (NULL pointer).");
    // A null pointer with a non-zero length is a missing input, not an empty one, and so has a
    // different error from the zero-length calls below.
    EXPECT_FALSE(bmp.loadFromMemory(nullptr, 4));
    expectFailure("File name is not defined (NULL pointer).");
    // No bytes are empty input wherever they are, as an empty file is.
    const unsigned char byte = 0;
    for (const unsigned char* data : {static_cast<const unsigned char*>(nullptr), &byte}) {
        EXPECT_FALSE(bmp.loadFromMemory(data, 0));
        expectFailure("File is too short for a BMP header.");
        EXPECT_EQ(bmptest::referenceLoad(data, 0).error, bmp.errorCode());
    }
    // The string returned by write lives until the end of the full expression, so the pointer from
    // c_str() stays valid during the load.
    EXPECT_FALSE(bmp.load(dir.write("empty.bmp", {}).c_str()));
    expectFailure("File is too short for a BMP header.");
    EXPECT_FALSE(bmp.load((dir.path() / "missing.bmp").c_str()));
    expectFailure("Failed to open a BMP file to read.");
    // A directory exists and on some systems can even be opened for reading, failing only at the
    // first read. It must still be reported as a file that cannot be opened.
    EXPECT_FALSE(bmp.load(dir.path().c_str()));
    expectFailure("Failed to open a BMP file to read.");
}

TEST_F(BmpLoad, FailureLeavesNoTraceOfAnEarlierImage)
{
    // The first load fills both buffers with 2 x 2 x 4 = 16 bytes, so the null pointers and zero
    // sizes checked after the failure prove that they were cleared.
    ASSERT_TRUE(load(bmptest::uncompressedBmp(2, 2, 32, bmptest::pattern(16))));
    BmpFields bad;
    bad.bitCount = 4;
    EXPECT_FALSE(load(bmptest::buildBmp(bad, {0, 0, 0, 0})));
    expectFailure("Unsupported format.");
}

TEST_F(BmpLoad, EmptyImagesLoadWithoutReadingRows)
{
    // With a width of 2^30 and no rows, a single 24-bit row would take 3,221,225,472 bytes, more
    // than 32 bits signed can hold. Such a file must load without that row size causing an error
    // or an allocation.
    for (const auto& size : {std::pair{0, 1 << 30}, std::pair{1 << 30, 0}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        BmpFields fields;
        fields.width = size.first;
        fields.height = size.second;
        ASSERT_TRUE(load(bmptest::buildBmp(fields, {})));
        EXPECT_EQ(bmp.width(), size.first);
        EXPECT_EQ(bmp.height(), size.second);
        EXPECT_EQ(bmp.dataSize(), 0);
        // Non-null pointers tell a loaded empty image from a failed load, even though there is no
        // byte to read behind them.
        EXPECT_NE(bmp.pixels(), nullptr);
        EXPECT_NE(bmp.rgbPixels(), nullptr);
    }
}

TEST_F(BmpLoad, HeaderVariantsReadTheSamePixels)
{
    const Bytes rows = bmptest::pattern(2 * 2 * 3);
    const Bytes stored = bmptest::storedRows(rows, 6, 2);
    struct Case {
        const char* name;
        std::uint32_t infoSize;
        std::int64_t fileSize;
        std::int64_t sizeImage;
    };
    // In the last case the header claims 7 bytes for the file and 99999 for the image. Loading the
    // same pixels shows that the loader relies on the dimensions and the real length instead.
    for (const Case& c : {Case{"core header", 12, -1, -1}, Case{"108-byte header", 108, -1, -1},
                          Case{"124-byte header", 124, -1, -1}, Case{"wrong bfSize and biSizeImage", 40, 7, 99999}}) {
        SCOPED_TRACE(c.name);
        BmpFields fields;
        fields.infoSize = c.infoSize;
        fields.width = 2;
        fields.height = 2;
        fields.fileSize = c.fileSize;
        fields.sizeImage = c.sizeImage;
        // Pixel data follows the 14-byte file header and the info header directly, so the offset
        // is 26, 122, 138 or 54.
        fields.dataOffset = 14 + c.infoSize;
        ASSERT_TRUE(load(bmptest::buildBmp(fields, stored)));
        EXPECT_EQ(bmp.width(), 2);
        EXPECT_EQ(bmp.height(), 2);
        EXPECT_EQ(pixelsOf(bmp), rows);
    }
}

TEST_F(BmpLoad, PixelDataEndingEarlyLoadsWithZeros)
{
    // 2x3 24-bit: stored rows of 6 bytes plus 2 pad bytes. The file ends
    // three bytes into the middle stored row.
    const Bytes stored = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9};
    BmpFields fields;
    fields.width = 2;
    fields.height = 3;
    const Bytes file = bmptest::buildBmp(fields, stored);
    ASSERT_TRUE(load(file));
    EXPECT_EQ(bmp.errorText(), "No error.");
    // Missing pixels are not an error: load returns true with "No error." and only this flag tells
    // the caller that zeros were filled in.
    EXPECT_TRUE(bmp.incomplete());
    // Top row first: the top row is absent, the middle row has its first pixel and the bottom row
    // is whole.
    const Bytes pixels = {0, 0, 0, 0, 0, 0, 7, 8, 9, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    const Bytes rgb = {0, 0, 0, 0, 0, 0, 9, 8, 7, 0, 0, 0, 3, 2, 1, 6, 5, 4};
    EXPECT_EQ(pixelsOf(bmp), pixels);
    EXPECT_EQ(rgbOf(bmp), rgb);
    const bmptest::ReferenceImage expected = bmptest::referenceLoad(file);
    EXPECT_EQ(expected.pixels, pixels);
    EXPECT_EQ(expected.rgbPixels, rgb);
    EXPECT_TRUE(expected.incomplete);

    // Only pixel bytes count: a file that ends inside the last row's padding
    // is complete, and a later failure or reset clears the signal.
    ASSERT_TRUE(load(bmptest::buildBmp(fields, Bytes(8 * 2 + 6 + 1, 1))));
    // The file held 8 + 8 + 6 + 1 = 23 of 24 stored bytes, so only the last pad byte was missing.
    EXPECT_FALSE(bmp.incomplete());
    // Raises the flag again, so that the failure on the next line has something to clear.
    ASSERT_TRUE(load(file));
    EXPECT_FALSE(load(Bytes{'B', 'M'}));
    EXPECT_FALSE(bmp.incomplete());
}

TEST_F(BmpLoad, Rle8PlacesCodesByColumnAndRow)
{
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        Bytes stream;
        Bytes topFirst;
        bool incomplete;  // the stream ends before its end-of-bitmap code and a full image
    };
    // Streams are byte pairs: a count and a value for a run, or 0 followed by 0 for end of line, 1
    // for end of bitmap, 2 for a move, and 3 or more for that many literal bytes, padded to an
    // even number. Drawing starts at the bottom left. In the delta case, the pixel 1 leaves the
    // column at 1; the move by 2 and 1 leads to column 3 of the middle row, where 9 lands at index
    // 4 + 3 = 7 of the expected bytes.
    const std::vector<Case> cases = {
        {"a run and end of bitmap", 3, 1, {3, 7, 0, 1}, {7, 7, 7}, false},
        {"complete lines", 3, 2, {3, 1, 0, 0, 0, 3, 4, 5, 6, 0, 0, 0, 0, 1}, {4, 5, 6, 1, 1, 1}, false},
        {"end of line moves to the next row", 3, 2, {1, 1, 0, 0, 2, 2, 0, 1}, {2, 2, 0, 1, 0, 0}, false},
        {"delta moves right and down", 4, 3, {1, 1, 0, 2, 2, 1, 1, 9, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 9, 1, 0, 0, 0},
         false},
        {"run past the row end is clipped", 3, 2, {5, 9, 0, 0, 3, 1, 0, 1}, {1, 1, 1, 9, 9, 9}, false},
        {"literal past the row end is clipped", 2, 2, {0, 3, 1, 2, 3, 0, 0, 0, 1, 8, 0, 1}, {8, 0, 1, 2}, false},
        {"odd literal skips its pad byte", 4, 1, {0, 3, 1, 2, 3, 0xEE, 1, 4, 0, 1}, {1, 2, 3, 4}, false},
        {"no end of bitmap", 2, 2, {2, 5}, {0, 0, 5, 5}, true},
        {"stream cut inside a literal", 4, 1, {0, 4, 1, 2}, {1, 2, 0, 0}, true},
        {"stream cut inside a delta", 2, 1, {1, 3, 0, 2, 1}, {3, 0}, true},
        {"codes below the last row write nothing", 1, 1, {1, 4, 0, 0, 1, 5, 0, 2, 0, 9, 1, 6}, {4}, false},
        {"delta far to the right", 2, 2, {0, 2, 200, 0, 1, 1, 0, 0, 1, 2}, {2, 0, 0, 0}, true},
        {"a full image needs no end of bitmap", 1, 2, {1, 3, 0, 0, 1, 4, 0, 0}, {4, 3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = bmptest::rle8Bmp(c.width, c.height, c.stream);
        ASSERT_TRUE(load(file));
        EXPECT_EQ(bmp.dataSize(), c.width * c.height);
        EXPECT_EQ(pixelsOf(bmp), c.topFirst);
        // At one byte per pixel there are no channels to swap, so both buffers hold the same
        // values.
        EXPECT_EQ(rgbOf(bmp), c.topFirst);
        EXPECT_EQ(bmp.incomplete(), c.incomplete);
        // The reference decoder the fuzzers trust reads the same.
        const bmptest::ReferenceImage expected = bmptest::referenceLoad(file);
        EXPECT_EQ(expected.pixels, c.topFirst);
        EXPECT_EQ(expected.incomplete, c.incomplete);
    }
}
