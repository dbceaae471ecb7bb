// The loader's memory rule: any file may declare an image of up to 64 MiB,
// and the bytes it does not supply cost no resident memory; a larger image
// must be within reach of the file's pixel data (four times its length
// uncompressed, 256 times for RLE8) or the file is refused.
#include "BmpBuilder.h"
#include "ChildRun.h"
#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include <unistd.h>

using bmptest::BmpFields;
using bmptest::Bytes;
using bmptest::kMiB;
using imagecodec::Bmp;

namespace {

// How much the peak resident memory of a fresh child process grows while it
// runs `load`, in KiB; -1 when the load fails. A child, so that the peaks of
// earlier tests in this process cannot hide the growth.
template <class Load>
long peakGrowthOfLoadKiB(Load load)
{
    return bmptest::runInChild([&] {
               const long before = bmptest::peakResidentKiB();
               Bmp bmp;
               return load(bmp) ? bmptest::peakResidentKiB() - before : -1L;
           })
        .value;
}

bool loadBytes(Bmp& bmp, const Bytes& file)
{
    return bmp.loadFromMemory(file.data(), file.size());
}

std::int64_t nonZeroBytes(const unsigned char* bytes, std::int64_t size)
{
    return size - std::count(bytes, bytes + size, 0);
}

struct BmpMemoryRule : ::testing::Test {
    Bmp bmp;
};

} // namespace

TEST_F(BmpMemoryRule, AFewBytesMayDeclareAnImageJustUnder64MiB)
{
    // 24-bit 4096 x 5000 is 61,440,000 bytes of pixels; the 60-byte file
    // supplies the first two pixels of the bottom row.
    BmpFields fields;
    fields.width = 4096;
    fields.height = 5000;
    const Bytes file = bmptest::buildBmp(fields, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(file.size(), 60U);

    // Both buffers together are 117 MiB of address space; the file fills
    // six bytes of it, so almost none of it may become resident, whether
    // the bytes come from memory or from a file.
    const long fromMemoryKiB = peakGrowthOfLoadKiB([&](Bmp& fresh) { return loadBytes(fresh, file); });
    ASSERT_GE(fromMemoryKiB, 0);
    EXPECT_LT(fromMemoryKiB, 16 * 1024) << "two buffers of 61,440,000 bytes each";
    const bmptest::TempDir dir;
    const std::string path = dir.write("blank.bmp", file);
    const long fromFileKiB = peakGrowthOfLoadKiB([&](Bmp& fresh) { return fresh.load(path.c_str()); });
    ASSERT_GE(fromFileKiB, 0);
    EXPECT_LT(fromFileKiB, 16 * 1024) << "two buffers of 61,440,000 bytes each";

    ASSERT_TRUE(loadBytes(bmp, file));
    ASSERT_EQ(bmp.dataSize(), 61440000);
    const std::int64_t bottomRow = bmp.dataSize() - 4096 * 3;
    EXPECT_EQ(Bytes(bmp.pixels() + bottomRow, bmp.pixels() + bottomRow + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Bytes(bmp.rgbPixels() + bottomRow, bmp.rgbPixels() + bottomRow + 6), (Bytes{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(nonZeroBytes(bmp.pixels(), bmp.dataSize()), 6);
    EXPECT_EQ(nonZeroBytes(bmp.rgbPixels(), bmp.dataSize()), 6);
}

TEST_F(BmpMemoryRule, AFewBytesDeclaringNearly2GiBAreRefused)
{
    // 23170 x 23170 x 4 and 46340 x 46340 x 1 are 2,147,395,600 bytes, just
    // under the largest dataSize a record can hold.
    BmpFields uncompressed;
    uncompressed.width = 23170;
    uncompressed.height = 23170;
    uncompressed.bitCount = 32;
    const std::pair<const char*, Bytes> files[] = {
        {"uncompressed", bmptest::buildBmp(uncompressed, {1, 2, 3, 4})},
        {"RLE8", bmptest::rle8Bmp(46340, 46340, {255, 1, 0, 0, 0, 1})},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(loadBytes(bmp, file));
        EXPECT_EQ(bmp.errorText(), "Image is far larger than its pixel data can fill.");
        EXPECT_EQ(bmp.pixels(), nullptr);
        EXPECT_EQ(bmp.dataSize(), 0);
    }
}

TEST_F(BmpMemoryRule, LimitsSitExactlyAtTheirBounds)
{
    // 8-bit 4096 x 16385 is 64 MiB and one row: the smallest height past the
    // floor, so only the pixel data's reach decides.
    constexpr std::int32_t kWidth = 4096;
    constexpr std::int32_t kPastFloor = 16385;
    constexpr std::int64_t kPastFloorSize = std::int64_t{kWidth} * kPastFloor;
    struct Case {
        const char* name;
        std::int32_t height;
        std::uint32_t compression;
        std::int64_t dataBytes;
        bool loads;
    };
    const Case cases[] = {
        {"exactly 64 MiB from one byte", 16384, 0, 1, true},
        {"one row past 64 MiB from one byte", kPastFloor, 0, 1, false},
        {"uncompressed, a quarter of the image", kPastFloor, 0, kPastFloorSize / 4, true},
        {"uncompressed, a byte less than a quarter", kPastFloor, 0, kPastFloorSize / 4 - 1, false},
        {"RLE8, 1/256 of the image", kPastFloor, 1, kPastFloorSize / 256, true},
        {"RLE8, a byte less than 1/256", kPastFloor, 1, kPastFloorSize / 256 - 1, false},
    };
    ASSERT_EQ(kPastFloorSize % 256, 0);
    ASSERT_GT(kPastFloorSize, 64 * kMiB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFields fields;
        fields.width = kWidth;
        fields.height = c.height;
        fields.bitCount = 8;
        fields.compression = c.compression;
        // Zeros: pixels for uncompressed data, end-of-line codes for RLE8.
        const Bytes data(static_cast<std::size_t>(c.dataBytes), 0);
        EXPECT_EQ(loadBytes(bmp, bmptest::buildBmp(fields, data)), c.loads);
        EXPECT_EQ(bmp.errorText(), c.loads ? "No error." : "Image is far larger than its pixel data can fill.");
        EXPECT_EQ(bmp.dataSize(), c.loads ? std::int64_t{kWidth} * c.height : 0);
    }
}

TEST_F(BmpMemoryRule, Rle8CodesMayCoverALargeBlankImage)
{
    // 8192 x 8192, one end of line per row: a 16 KiB stream for 64 MiB of
    // pixels. A pixel of 7 starts the bottom row and one of 9 the top row.
    Bytes stream = {1, 7};
    for (int row = 1; row < 8192; ++row) {
        stream.insert(stream.end(), {0, 0});
    }
    stream.insert(stream.end(), {1, 9, 0, 1});
    ASSERT_TRUE(loadBytes(bmp, bmptest::rle8Bmp(8192, 8192, stream)));
    ASSERT_EQ(bmp.dataSize(), 64 * kMiB);
    EXPECT_EQ(bmp.pixels()[0], 9);
    EXPECT_EQ(bmp.pixels()[bmp.dataSize() - 8192], 7);
    EXPECT_EQ(nonZeroBytes(bmp.pixels(), bmp.dataSize()), 2);
    EXPECT_EQ(nonZeroBytes(bmp.rgbPixels(), bmp.dataSize()), 2);
}

TEST_F(BmpMemoryRule, FileCutToHalfItsRowsLoadsWithZeroRows)
{
    // 8-bit 5 x 6: rows of 5 bytes stored with 3 pad bytes, bottom row first.
    // The file keeps the three bottom rows, so the three top rows are zero.
    const Bytes rows = bmptest::pattern(30);
    const Bytes stored = bmptest::storedRows(rows, 5, 6);
    BmpFields fields;
    fields.width = 5;
    fields.height = 6;
    fields.bitCount = 8;
    const Bytes half(stored.begin(), stored.begin() + 3 * 8);
    ASSERT_TRUE(loadBytes(bmp, bmptest::buildBmp(fields, half)));
    Bytes expected(15, 0);
    expected.insert(expected.end(), rows.begin() + 15, rows.end());
    EXPECT_EQ(Bytes(bmp.pixels(), bmp.pixels() + bmp.dataSize()), expected);
    EXPECT_EQ(Bytes(bmp.rgbPixels(), bmp.rgbPixels() + bmp.dataSize()), expected);
}
