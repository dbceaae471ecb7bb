// bmpview on an image too large to store before the first frame: a reduced
// picture shows at once, the full texture takes its place when complete, and
// the window answers input meanwhile.

#include "PictureMeasure.h"
#include "TestImages.h"
#include "ViewerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace e2e {
namespace {

constexpr int windowHeight = 300;
// 192 MiB: filling its texture takes long enough to watch and to drag in.
constexpr int imageWidth = 8190;
constexpr int imageHeight = 8192;

// Every 16th row and column of a one-pixel checkerboard are the same colour:
// the reduced picture is one flat colour, while the full texture, sampled
// between texels, shows the board's detail everywhere.
std::string writeLargeCheckerboard(const bmptest::TempDir& temp)
{
    const std::string path = (temp.path() / "checkerboard.bmp").string();
    writeCheckerboardBmp(path, imageWidth, imageHeight, storedBgr(255, 128, 0), storedBgr(0, 128, 255));
    return path;
}

bool showsPicture(const Screenshot& shot)
{
    return pictureBox(shot).height() > windowHeight / 2;
}

// The picture's cells in a 4 by 4 grid, a few pixels in from its edges and
// clear of the overlay's lines.
std::vector<Box> pictureCells(const Box& picture)
{
    const Box inner{picture.left + 3, std::max(picture.top + 3, overlayCornerHeight + 2), picture.right - 3,
                    picture.bottom - 3};
    std::vector<Box> cells;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            cells.push_back({inner.left + inner.width() * column / 4, inner.top + inner.height() * row / 4,
                             inner.left + inner.width() * (column + 1) / 4, inner.top + inner.height() * (row + 1) / 4});
        }
    }
    return cells;
}

constexpr double flat = 0.02;      // edge share of the reduced picture, at most
constexpr double detailed = 0.2;   // of the full texture in every cell, at least

// The full-resolution texture in place: the picture at its full height in
// the start-up view, with detail in every cell, so no band is missing.
bool fullyDetailed(const Screenshot& shot)
{
    const Box picture = pictureBox(shot);
    if (std::abs(picture.height() - 10.0 * pixelsPerUnit(windowHeight, 10.0)) > 3.0) {
        return false;
    }
    const std::vector<Box> cells = pictureCells(picture);
    return std::ranges::all_of(cells, [&](const Box& cell) { return edgeShare(shot, cell) >= detailed; });
}

double largestEdgeShare(const Screenshot& shot)
{
    double largest = 0.0;
    for (const Box& cell : pictureCells(pictureBox(shot))) {
        largest = std::max(largest, edgeShare(shot, cell));
    }
    return largest;
}

using ViewerLargeImage = ViewerFixture;

TEST_F(ViewerLargeImage, FullResolutionTextureReplacesTheReducedPicture)
{
    const std::string image = writeLargeCheckerboard(temp_);
    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    const Screenshot first = awaitShot(showsPicture);
    ASSERT_FALSE(first.empty()) << "no picture";
    const Box reduced = pictureBox(first);
    EXPECT_LT(largestEdgeShare(first), flat) << "the first picture is not the reduced one";

    ASSERT_TRUE(waitForFrame(fullyDetailed)) << "the detail never appeared everywhere";
    const Box full = pictureBox(frame_);
    SCOPED_TRACE(testing::Message() << "reduced " << reduced << ", full " << full);
    // The same rectangle, with the image's proportions.
    EXPECT_NEAR(full.centreX(), reduced.centreX(), 1.5);
    EXPECT_NEAR(full.centreY(), reduced.centreY(), 1.5);
    EXPECT_NEAR(full.height(), reduced.height(), 2.0);
    EXPECT_NEAR(static_cast<double>(full.width()) / full.height(), double{imageWidth} / imageHeight, 0.02);
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerLargeImage, APictureDraggedWhileItsTextureFillsMovesAndEndsComplete)
{
    const std::string image = writeLargeCheckerboard(temp_);
    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    const Screenshot first = awaitShot(showsPicture);
    ASSERT_FALSE(first.empty()) << "no picture";
    const Box before = pictureBox(first);

    // 50 pixels to the right: one scene unit.
    session().drag(window_, 1, {200, 150}, {250, 150});
    const double unit = pixelsPerUnit(windowHeight, 10.0);
    const Screenshot moved =
        awaitShot([&](const Screenshot& shot) { return pictureBox(shot).centreX() - before.centreX() > unit / 2; });
    ASSERT_FALSE(moved.empty()) << "the picture did not move";
    const Box during = pictureBox(moved);
    SCOPED_TRACE(testing::Message() << "picture " << before << " moved to " << during);
    EXPECT_NEAR(during.centreX() - before.centreX(), unit, 2.0);
    EXPECT_NEAR(during.centreY(), before.centreY(), 1.5);
    EXPECT_LT(largestEdgeShare(moved), flat) << "the texture was complete before the drag was answered";

    ASSERT_TRUE(waitForFrame(fullyDetailed)) << "the detail never appeared everywhere";
    const Box after = pictureBox(frame_);
    EXPECT_NEAR(after.centreX(), during.centreX(), 1.5) << "picture " << after;
    EXPECT_NEAR(after.height(), during.height(), 2.0) << "picture " << after;
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerLargeImage, AnImageBeyondTheLargestTextureIsShrunkBandByBandWithItsDetail)
{
    // 20000 columns: more than the software renderer's largest texture, so
    // each band is shrunk before it is stored; 26 MiB, so it comes in bands.
    // Shrinking 20000 columns to 16384 keeps most of the board's edges.
    const std::string image = (temp_.path() / "wide.bmp").string();
    writeCheckerboardBmp(image, 20000, 450, storedBgr(255, 128, 0), storedBgr(0, 128, 255));
    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    ASSERT_TRUE(waitForFrame(fullyDetailed)) << "the detail never appeared everywhere";
    // Only the middle of the picture is in view: it fills the window's width.
    const Box picture = pictureBox(frame_);
    EXPECT_EQ(picture.left, 0) << "picture " << picture;
    EXPECT_EQ(picture.right, frame_.width()) << "picture " << picture;
    EXPECT_EQ(closeWithEscape(), 0);
}

} // namespace
} // namespace e2e
