// Inputs that once broke the loader, each named after what it caught.
//
// This program replaces the C library's preadv, the call the loader reads
// pixel rows with, so that a test can change the file between the moment the
// loader measures it and the moment it reads it, as another program
// rewriting the file would. Unarmed, the replacement is the plain system call.
#include "BmpBuilder.h"
#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

using bmptest::BmpFields;
using bmptest::Bytes;
using imagecodec::Bmp;

namespace {

// Armed by a test: the next scattered read first cuts this file to this length.
std::string shrinkPath;
off_t shrinkLength = 0;

} // namespace

extern "C" ssize_t preadv(int fd, const iovec* parts, int count, off_t offset)
{
    if (!shrinkPath.empty()) {
        if (truncate(shrinkPath.c_str(), shrinkLength) != 0) {
            return -1;
        }
        shrinkPath.clear();
    }
    // The offset's high half is 0 on 64-bit systems.
    return syscall(SYS_preadv, fd, parts, count, offset, 0);
}

TEST(BmpRegression, FileCutInsideRowPaddingWhileLoading)
{
    // 24-bit 3 x 2: stored rows of 9 pixel bytes and 3 pad bytes. Whole when
    // measured, the file is then cut 10 bytes into the pixel data, inside the
    // first stored row's padding, before the rows are read. Bottom row first,
    // the fault wrote before the buffer; top row first, over the row read.
    const Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,           // first stored row
                          11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};  // second stored row
    const Bytes firstRow = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Bytes firstRowRgb = {3, 2, 1, 6, 5, 4, 9, 8, 7};
    const Bytes lostRow(9, 0);
    auto rows = [](const Bytes& top, const Bytes& bottom) {
        Bytes both = top;
        both.insert(both.end(), bottom.begin(), bottom.end());
        return both;
    };
    for (const bool topRowFirst : {false, true}) {
        SCOPED_TRACE(topRowFirst ? "top row first" : "bottom row first");
        BmpFields fields;
        fields.width = 3;
        fields.height = topRowFirst ? -2 : 2;
        const bmptest::TempDir dir;
        const std::string path = dir.write("shrinking.bmp", bmptest::buildBmp(fields, stored));
        shrinkPath = path;
        shrinkLength = 54 + 10;

        Bmp bmp;
        ASSERT_TRUE(bmp.load(path.c_str()));
        EXPECT_TRUE(shrinkPath.empty()) << "the rows were not read with preadv";
        const Bytes pixels(bmp.pixels(), bmp.pixels() + bmp.dataSize());
        const Bytes rgb(bmp.rgbPixels(), bmp.rgbPixels() + bmp.dataSize());
        EXPECT_EQ(pixels, topRowFirst ? rows(firstRow, lostRow) : rows(lostRow, firstRow));
        EXPECT_EQ(rgb, topRowFirst ? rows(firstRowRgb, lostRow) : rows(lostRow, firstRowRgb));
    }
}
