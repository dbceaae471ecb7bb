#include "BmpBuilder.h"
#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using imagecodec::Bmp;

namespace {

void expectEmpty(const Bmp& bmp)
{
    EXPECT_EQ(bmp.width(), 0);
    EXPECT_EQ(bmp.height(), 0);
    EXPECT_EQ(bmp.bitCount(), 0);
    EXPECT_EQ(bmp.dataSize(), 0);
    EXPECT_EQ(bmp.pixels(), nullptr);
    EXPECT_EQ(bmp.rgbPixels(), nullptr);
}

// A loaded 3x2 24-bit record to copy from.
Bmp loaded(const bmptest::TempDir& dir)
{
    Bmp bmp;
    EXPECT_TRUE(bmp.load(dir.write("a.bmp", bmptest::uncompressedBmp(3, 2, 24, bmptest::pattern(18))).c_str()));
    return bmp;
}

} // namespace

TEST(BmpRecord, NewRecordIsEmpty)
{
    const Bmp bmp;
    expectEmpty(bmp);
    EXPECT_EQ(bmp.errorText(), "No error.");
}

TEST(BmpRecord, CopyOwnsDistinctEqualBuffers)
{
    bmptest::TempDir dir;
    Bmp source = loaded(dir);
    Bmp copy(source);
    ASSERT_EQ(copy.dataSize(), 18);
    EXPECT_EQ(copy.width(), 3);
    EXPECT_EQ(copy.height(), 2);
    EXPECT_EQ(copy.bitCount(), 24);
    EXPECT_NE(copy.pixels(), source.pixels());
    EXPECT_NE(copy.rgbPixels(), source.rgbPixels());
    EXPECT_EQ(std::memcmp(copy.pixels(), source.pixels(), 18), 0);
    EXPECT_EQ(std::memcmp(copy.rgbPixels(), source.rgbPixels(), 18), 0);

    const unsigned char before = source.pixels()[0];
    copy.pixels()[0] = static_cast<unsigned char>(before + 1);
    EXPECT_EQ(source.pixels()[0], before);
}

TEST(BmpRecord, CopyOfFailedRecordKeepsItsText)
{
    Bmp failed;
    EXPECT_FALSE(failed.load(nullptr));
    const Bmp copy(failed);
    expectEmpty(copy);
    EXPECT_EQ(copy.errorText(), "File name is not defined (NULL pointer).");
}

TEST(BmpRecord, AssignmentReplacesAndSelfAssignmentKeeps)
{
    bmptest::TempDir dir;
    Bmp source = loaded(dir);
    Bmp target;
    EXPECT_FALSE(target.load(nullptr));
    target = source;
    EXPECT_EQ(target.errorText(), "No error.");
    ASSERT_EQ(target.dataSize(), 18);
    EXPECT_EQ(std::memcmp(target.rgbPixels(), source.rgbPixels(), 18), 0);

    const unsigned char* storage = target.pixels();
    Bmp& alias = target;
    target = alias;
    EXPECT_EQ(target.pixels(), storage);
    EXPECT_EQ(target.dataSize(), 18);

    target = Bmp();
    expectEmpty(target);
}

TEST(BmpRecord, ResetEmptiesALoadedRecord)
{
    bmptest::TempDir dir;
    Bmp bmp = loaded(dir);
    bmp.reset();
    expectEmpty(bmp);
    EXPECT_EQ(bmp.errorText(), "No error.");
}

TEST(BmpRecord, ReportPrintsTheSummaryAndAnEmptyLine)
{
    std::ostringstream empty;
    Bmp().report(empty);
    EXPECT_EQ(empty.str(),
              "===== Bmp =====\nWidth: 0 pixels\nHeight: 0 pixels\nBit Count: 0 bits\nData Size: 0 bytes\n\n");

    bmptest::TempDir dir;
    std::ostringstream full;
    loaded(dir).report(full);
    EXPECT_EQ(full.str(),
              "===== Bmp =====\nWidth: 3 pixels\nHeight: 2 pixels\nBit Count: 24 bits\nData Size: 18 bytes\n\n");
}
