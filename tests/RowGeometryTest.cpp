// The row sizes the loader, the RGBA decoder and store all take from one place.
#include "imagecodec/BmpFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using imagecodec::detail::RowGeometry;
using imagecodec::detail::rowGeometry;

// Each case spells out all five results. Nine pixels at 1 bit need 9 bits, so 2 bytes, and 2 bytes
// of padding make 4; two such rows hold 4 bytes of data and take 8 stored.
TEST(RowGeometry, RoundsRowsToBytesAndPadsThemToFour)
{
    struct Case {
        std::int64_t width;
        std::int64_t height;
        std::int64_t bits;
        RowGeometry expected;  // lineBytes, padding, storedLineBytes, dataSize, storedSize
    };
    // Kept in 64 bits so that kMax32 + 1 and the products in the last case do not overflow: 2^31 *
    // (2^31 - 1) is still below 2^63.
    constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
    const std::vector<Case> cases = {
        {0, 5, 24, {0, 0, 0, 0, 0}},
        {7, 0, 8, {7, 1, 8, 0, 0}},
        {1, 1, 1, {1, 3, 4, 1, 4}},
        {9, 2, 1, {2, 2, 4, 4, 8}},
        {3, 2, 4, {2, 2, 4, 4, 8}},
        {5, 3, 2, {2, 2, 4, 6, 12}},
        {3, 2, 8, {3, 1, 4, 6, 8}},
        {5, 2, 16, {10, 2, 12, 20, 24}},
        {3, 1, 24, {9, 3, 12, 9, 12}},
        {4, 3, 24, {12, 0, 12, 36, 36}},
        {1, 7, 32, {4, 0, 4, 28, 28}},
        {kMax32, 1, 24, {6442450941, 3, 6442450944, 6442450941, 6442450944}},
        {kMax32, kMax32, 8, {kMax32, 1, kMax32 + 1, kMax32 * kMax32, (kMax32 + 1) * kMax32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.bits << " bits");
        RowGeometry geometry;
        // A refusal ends the whole test here, so the checks below do not read a geometry that was
        // never filled in.
        ASSERT_TRUE(rowGeometry(c.width, c.height, c.bits, geometry));
        EXPECT_EQ(geometry.lineBytes, c.expected.lineBytes);
        EXPECT_EQ(geometry.padding, c.expected.padding);
        EXPECT_EQ(geometry.storedLineBytes, c.expected.storedLineBytes);
        EXPECT_EQ(geometry.dataSize, c.expected.dataSize);
        EXPECT_EQ(geometry.storedSize, c.expected.storedSize);
    }
}

TEST(RowGeometry, RefusesEverySizeThatOverflows)
{
    struct Case {
        const char* name;
        std::int64_t width;
        std::int64_t height;
        std::int64_t bits;
    };
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Each case passes the 64-bit limit at a different step. In the first, 2^60 pixels times 8
    // bits is 2^63, one past kMax; in the last, 2^61 one-byte rows fit unpadded but need 2^63
    // bytes once padded to four.
    const std::vector<Case> cases = {
        {"width times bits", kMax / 8 + 1, 1, 8},
        {"rounding up to a byte", kMax - 6, 1, 1},
        {"all unpadded rows", std::int64_t{1} << 31, std::int64_t{1} << 31, 32},
        {"only the padded rows", 1, kMax / 4 + 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowGeometry geometry;
        EXPECT_FALSE(rowGeometry(c.width, c.height, c.bits, geometry));
    }
    // The largest sizes that still fit, one short of each edge above.
    RowGeometry geometry;
    EXPECT_TRUE(rowGeometry(kMax / 8, 1, 8, geometry));
    EXPECT_TRUE(rowGeometry(kMax - 7, 1, 1, geometry));
    EXPECT_TRUE(rowGeometry(1, kMax / 4, 8, geometry));
    // Checks the geometry from the call just above: 2^61 - 1 rows of 4 bytes, which is kMax - 3.
    EXPECT_EQ(geometry.storedSize, kMax / 4 * 4);
}
