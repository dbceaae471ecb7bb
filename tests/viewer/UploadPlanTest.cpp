/*
 * Checks the plan for getting an image into a texture in steps: the texture size, an optional
 * small preview, and bands of rows that are cut into pieces of columns when rows are very wide.
 * planUpload makes the plan, and bandAt and columnsAt are then asked for one part after another,
 * each from where the last ended, until they return an empty one. The walks add up the parts and
 * compare the sums with the texture and the image.
 */
#include "UploadPlan.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace viewer {
namespace {

TEST(UploadPlan, OnlyImagesThatTakeLongerThanAFrameShowAReducedPictureFirst)
{
    // The preview depends on the image's bytes, not its sides: 2048x1024 at 4 bytes is 8 MiB and
    // gets none, one more row does. Its size is the image's, divided by the step and rounded up:
    // 2048x1025 by 4 gives 512x257. The step follows from the longest side and a limit of 512, or
    // the driver's maximum if smaller: 9000 / 256 rounds up to 36, giving 250x28.
    const struct {
        const char* name;
        int width;
        int height;
        int bitCount;
        int maxSize;
        TextureSize texture;
        int previewStep;
        TextureSize preview;
    } cases[] = {
        {"1024x512 24-bit", 1024, 512, 24, 16384, {1024, 512}, 0, {0, 0}},
        {"at the threshold", 2048, 1024, 32, 16384, {2048, 1024}, 0, {0, 0}},
        {"one row past it", 2048, 1025, 32, 16384, {2048, 1025}, 4, {512, 257}},
        {"8190x8192 24-bit", 8190, 8192, 24, 16384, {8190, 8192}, 16, {512, 512}},
        {"wide 8-bit", 30000, 400, 8, 16384, {16384, 400}, 59, {509, 7}},
        {"beyond a small driver's largest texture", 9000, 1000, 24, 256, {256, 256}, 36, {250, 28}},
        {"wide but few bytes", 20000, 2, 24, 16384, {16384, 2}, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The braces widen the first factor, so the product is computed in 64 bits.
        const std::int64_t dataSize = std::int64_t{c.width} * c.height * (c.bitCount / 8);
        const UploadPlan plan = planUpload(c.width, c.height, c.bitCount, dataSize, c.maxSize);
        EXPECT_EQ(plan.texture, c.texture);
        EXPECT_EQ(plan.previewStep, c.previewStep);
        EXPECT_EQ(plan.preview, c.preview);
        EXPECT_GE(plan.bandTextureRows, 1);
        EXPECT_LE(plan.bandTextureRows, plan.texture.height);
    }
}

TEST(UploadPlan, NoPixelsMeansAnEmptyTextureAndNoBands)
{
    // The second case has exactly the bytes that 64x64 needs at 4 bits, so it is the bit count
    // that is refused. The third lacks a single byte.
    const struct {
        const char* name;
        int width;
        int height;
        int bitCount;
        std::int64_t dataSize;
    } cases[] = {
        {"failed open", 0, 0, 0, 0},
        {"unknown bit count", 64, 64, 4, 64 * 32},
        {"decoder delivers too few bytes", 64, 64, 24, 64 * 64 * 3 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UploadPlan plan = planUpload(c.width, c.height, c.bitCount, c.dataSize, 16384);
        EXPECT_EQ(plan.texture, (TextureSize{0, 0}));
        EXPECT_EQ(plan.previewStep, 0);
        // Zero rows is also what ends the band walk below, so an empty plan yields no bands at
        // all.
        EXPECT_EQ(bandAt(plan, c.height, 0).textureRows, 0);
    }
}

TEST(UploadPlan, PreviewStepIsTheSmallestThatFitsTheLongestSide)
{
    // The step is the longest side over the limit, rounded up, so one pixel past a multiple raises
    // it: 8192 / 512 is 16, but 8193 needs 17.
    EXPECT_EQ(previewStepFor(512, 100, 512), 1);
    EXPECT_EQ(previewStepFor(513, 100, 512), 2);
    EXPECT_EQ(previewStepFor(100, 8192, 512), 16);
    EXPECT_EQ(previewStepFor(100, 8193, 512), 17);
}

// Walks every band of a plan: they must tile the texture and the image rows
// without gap or overlap, each band within the budget (or one row), and each
// texture row's image rows those that the box filter averages.
void expectBandsTile(const UploadPlan& plan, int imageWidth, int imageHeight)
{
    const std::int64_t rowBytes = std::int64_t{imageWidth} * plan.format.bytesPerPixel;
    int textureRow = 0;
    int imageRow = 0;
    int bands = 0;
    // The next band is asked for at the sum of the rows so far. At the texture's height bandAt
    // returns zero rows, which ends the loop.
    for (Band band = bandAt(plan, imageHeight, 0); band.textureRows > 0;
         band = bandAt(plan, imageHeight, textureRow)) {
        SCOPED_TRACE(testing::Message() << "band from texture row " << band.firstTextureRow);
        EXPECT_EQ(band.firstTextureRow, textureRow);
        EXPECT_EQ(band.firstImageRow, imageRow);
        // Same rounding as the box filter's edges. With 10007 image rows to 4096, texture rows 1,
        // 2 and 3 start at image rows 2, 4 and 7.
        EXPECT_EQ(band.firstImageRow,
                  static_cast<int>(std::int64_t{band.firstTextureRow} * imageHeight / plan.texture.height));
        // A band cannot hold less than one texture row, so a single row may exceed the budget.
        EXPECT_TRUE(band.textureRows == 1 || band.imageRows * rowBytes <= bandBudgetBytes);
        textureRow += band.textureRows;
        imageRow += band.imageRows;
        // Stops a walk that does not advance, which would otherwise loop forever.
        ASSERT_LT(++bands, 100000);
    }
    EXPECT_EQ(textureRow, plan.texture.height);
    EXPECT_EQ(imageRow, imageHeight);
    // Guards against needlessly small bands: the largest must reach half the budget, or the whole
    // image if that is less.
    EXPECT_GE(largestBandImageRows(plan, imageHeight) * rowBytes, std::min(bandBudgetBytes / 2, rowBytes * imageHeight));
}

TEST(UploadPlan, BandsTileTheTextureAndTheImageWithinTheBudget)
{
    const struct {
        const char* name;
        int width;
        int height;
        int bitCount;
        int maxSize;
    } cases[] = {
        {"8190x8192 24-bit", 8190, 8192, 24, 16384},
        {"one band", 64, 64, 24, 16384},
        {"rows longer than the budget", 16384, 200, 32, 16384},
        {"shrunk 3 to 1 rows", 300, 30000, 24, 10000},
        {"shrunk unevenly", 1000, 10007, 8, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t dataSize = std::int64_t{c.width} * c.height * (c.bitCount / 8);
        expectBandsTile(planUpload(c.width, c.height, c.bitCount, dataSize, c.maxSize), c.width, c.height);
    }
}

TEST(UploadPlan, RowsTooWideForTheBudgetComeInPiecesThatTileTheColumnsWithinIt)
{
    const struct {
        const char* name;
        int width;
        int height;
        int bitCount;
        int maxSize;
        bool pieces;
    } cases[] = {
        {"one row of 512 MiB, shrunk", 178956970, 1, 24, 16384, true},
        {"two rows of 8 MiB", 2000000, 2, 32, 16384, true},
        {"rows just within the budget", 699050, 3, 24, 1000000, false},
        {"8190x8192 24-bit", 8190, 8192, 24, 16384, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t dataSize = std::int64_t{c.width} * c.height * (c.bitCount / 8);
        const UploadPlan plan = planUpload(c.width, c.height, c.bitCount, dataSize, c.maxSize);
        // A piece as wide as the texture means that rows are not split.
        EXPECT_EQ(plan.pieceTextureColumns < plan.texture.width, c.pieces);
        EXPECT_GE(plan.firstPieceTextureColumns, 1);
        EXPECT_LE(plan.firstPieceTextureColumns, plan.pieceTextureColumns);
        const std::int64_t largest = std::int64_t{largestBandImageRows(plan, c.height)} *
                                     largestPieceImageColumns(plan, c.width) * (c.bitCount / 8);
        // Pieces end on whole texture columns, and in the first case one of these covers about
        // 10923 image columns, so sizes move in coarse steps. The test allows an eighth over the
        // budget.
        EXPECT_LE(largest, bandBudgetBytes + bandBudgetBytes / 8) << "bytes of the largest piece";
        int textureColumn = 0;
        int imageColumn = 0;
        // Works like the band walk, but across: the start is the sum of the columns so far, and
        // zero columns end it.
        for (Columns columns = columnsAt(plan, c.width, 0, plan.pieceTextureColumns); columns.textureColumns > 0;
             columns = columnsAt(plan, c.width, textureColumn, plan.pieceTextureColumns)) {
            ASSERT_EQ(columns.firstImageColumn, imageColumn);
            ASSERT_LE(columns.imageColumns, largestPieceImageColumns(plan, c.width));
            textureColumn += columns.textureColumns;
            imageColumn += columns.imageColumns;
        }
        EXPECT_EQ(textureColumn, plan.texture.width);
        EXPECT_EQ(imageColumn, c.width);
    }
}

} // namespace
} // namespace viewer
