// bmpview end to end: the real program in a real window, judged by its pixels.

#include "PictureMeasure.h"
#include "TestImages.h"
#include "ViewerFixture.h"

#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

namespace e2e {
namespace {

using bmptest::Bytes;

constexpr int windowWidth = 400;
constexpr int windowHeight = 300;
// View distance at start-up, in scene units. In the drag table below, each pixel of a right drag
// changes it by 0.1, so 50 pixels up lead from 10 to 15.
constexpr double startViewDistance = 10.0;
// Height of the image rectangle, scene units.
constexpr double imageHeight = 10.0;

const Rgb red{255, 0, 0};
const Rgb green{0, 255, 0};
const Rgb blue{0, 0, 255};
const Rgb white{255, 255, 255};

// 40 by 32: its rectangle fits the start-up view with a margin on every side.
Bytes colourQuadrants()
{
    // Four different colours in reading order let one picture tell a correct view from a mirrored,
    // upside-down or channel-swapped one: with red and blue exchanged, the top left quadrant would
    // show blue.
    return quadrantBmp(40, 32, 24,
                       {storedBgr(255, 0, 0), storedBgr(0, 255, 0), storedBgr(0, 0, 255), storedBgr(255, 255, 255)});
}

// Height of the picture in the start-up view, pixels.
double startPictureHeight()
{
    // About 260 pixels: 10 units at about 26 pixels a unit.
    return imageHeight * pixelsPerUnit(windowHeight, startViewDistance);
}

// A quarter of the picture's width and height to each side of the window's
// centre, in reading order: the centres of the quadrants of a picture whose
// width over height is `aspect`.
std::array<Point, 4> quadrantCentres(double aspect, double halfSpread = 0.0)
{
    // A positive `halfSpread` replaces the quarter width, for pictures so wide that their quadrant
    // centres lie outside the window. Otherwise, with aspect 1.25, dx is 260 * 1.25 / 4 = 81 once
    // the cast drops the fraction and dy is 65, so the first centre is about (119, 85).
    const int dx = static_cast<int>(halfSpread > 0.0 ? halfSpread : startPictureHeight() * aspect / 4.0);
    const int dy = static_cast<int>(startPictureHeight() / 4.0);
    const int cx = windowWidth / 2;
    const int cy = windowHeight / 2;
    return {{{cx - dx, cy - dy}, {cx + dx, cy - dy}, {cx - dx, cy + dy}, {cx + dx, cy + dy}}};
}

using ViewerE2e = ViewerFixture;

TEST_F(ViewerE2e, OpensA400By300WindowAt100100TitledWithItsPathAndEscExits0)
{
    const std::string image = temp_.write("quadrants.bmp", colourQuadrants());
    // The title is checked in here: launchViewer looks for a window titled BMPVIEW_PATH and fails
    // the test when none comes. The wrapping macro is needed because a fatal failure in a called
    // function returns from that function only.
    ASSERT_NO_FATAL_FAILURE(startViewer({image}));
    const WindowGeometry geometry = session().geometry(window_);
    EXPECT_EQ(geometry.width, windowWidth);
    EXPECT_EQ(geometry.height, windowHeight);
    EXPECT_EQ(geometry.x, 100);
    EXPECT_EQ(geometry.y, 100);
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerE2e, ShowsTheImageCentredUprightWithItsProportionsAndColours)
{
    const std::string image = temp_.write("quadrants.bmp", colourQuadrants());
    ASSERT_NO_FATAL_FAILURE(startViewer({image}));

    const Box box = pictureBox(frame_);
    SCOPED_TRACE(testing::Message() << "picture " << box);
    EXPECT_NEAR(box.centreX(), windowWidth / 2.0, 1.5);
    EXPECT_NEAR(box.centreY(), windowHeight / 2.0, 1.5);
    EXPECT_NEAR(box.height(), startPictureHeight(), 3.0);
    // Independent of the height check above: a picture of the right height but stretched to the
    // window's own 400 by 300 shape would give 1.33 instead of 1.25.
    EXPECT_NEAR(static_cast<double>(box.width()) / box.height(), 40.0 / 32.0, 0.02);

    const std::array<Point, 4> centres = quadrantCentres(40.0 / 32.0);
    EXPECT_TRUE(colourNear(frame_, centres[0], red));
    EXPECT_TRUE(colourNear(frame_, centres[1], green));
    EXPECT_TRUE(colourNear(frame_, centres[2], blue));
    EXPECT_TRUE(colourNear(frame_, centres[3], white));
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerE2e, OverlayLinesStayAtTheTopLeftAndThePictureCentredAcrossResizes)
{
    const std::string image = temp_.write("quadrants.bmp", colourQuadrants());
    ASSERT_NO_FATAL_FAILURE(startViewer({image}));
    const struct {
        int width;
        int height;
    } sizes[] = {{windowWidth, windowHeight}, {520, 360}, {300, 200}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        // The first size is the one the window opens with, so nothing would change and
        // waitForNewFrame would run into its timeout.
        if (size.width != windowWidth) {
            session().resize(window_, size.width, size.height);
            ASSERT_TRUE(waitForNewFrame());
        }
        // Left of the picture the overlay is on black: one band per line, none below.
        for (int line = 0; line < 3; ++line) {
            SCOPED_TRACE(testing::Message() << "line " << line + 1);
            // 36 pixels wide because the picture starts at about x = 38 in the 400 by 300 window,
            // so the strip holds text on black.
            const Box band{0, line * overlayLineHeight, 36, (line + 1) * overlayLineHeight};
            EXPECT_GT(countPixels(frame_, band, isWhite), 10);
        }
        EXPECT_EQ(countPixels(frame_, {0, 3 * overlayLineHeight + 3, 36, 60}, isLit), 0);

        const Box box = pictureBox(frame_);
        SCOPED_TRACE(testing::Message() << "picture " << box);
        EXPECT_NEAR(box.centreX(), size.width / 2.0, 1.5);
        EXPECT_NEAR(box.centreY(), size.height / 2.0, 1.5);
        // Only the window's height enters the expected size; its width must not scale the picture.
        EXPECT_NEAR(box.height(), imageHeight * pixelsPerUnit(size.height, startViewDistance), 3.0);
    }
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerE2e, LeftDragMovesThePictureWithThePointerAndRightDragChangesItsSize)
{
    const std::string image = temp_.write("quadrants.bmp", colourQuadrants());
    ASSERT_NO_FATAL_FAILURE(startViewer({image}));
    // The picture first moves away, so that a pan keeps it whole in the window.
    const struct {
        const char* name;
        // X button numbers: 1 is the left button, 3 the right one.
        unsigned button;
        Point from;
        Point to;
        // A left drag of 50 pixels pans by one scene unit, which at distance 15 is about 17 pixels
        // on the screen, so the picture moves less than the pointer. The three pans add up to
        // zero, which leaves the picture centred again for the last row.
        double shiftX;  // of the picture's centre, scene units
        double shiftY;
        double viewDistance;  // after the drag
    } drags[] = {
        {"right, 50 pixels up: farther", 3, {200, 200}, {200, 150}, 0.0, 0.0, 15.0},
        {"left, 50 pixels right", 1, {200, 150}, {250, 150}, 1.0, 0.0, 15.0},
        {"left, 50 pixels down", 1, {200, 150}, {200, 200}, 0.0, 1.0, 15.0},
        {"left, 50 pixels up and 50 left", 1, {250, 200}, {200, 150}, -1.0, -1.0, 15.0},
        {"right, 30 pixels down: nearer", 3, {200, 150}, {200, 180}, 0.0, 0.0, 12.0},
    };
    // Carried from row to row, since each drag starts from the view the last one left. The
    // expected height ratio is old distance over new: 10 / 15 = 0.67 for the first row, 1 for the
    // pans and 15 / 12 = 1.25 for the last.
    double viewDistance = startViewDistance;
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.name);
        // Measured before the drag is sent, because waitForNewFrame replaces `frame_`.
        const Box before = pictureBox(frame_);
        session().drag(window_, drag.button, drag.from, drag.to);
        ASSERT_TRUE(waitForNewFrame());
        const Box after = pictureBox(frame_);
        SCOPED_TRACE(testing::Message() << "picture " << before << " became " << after);
        const double unit = pixelsPerUnit(windowHeight, drag.viewDistance);
        EXPECT_NEAR(after.centreX() - before.centreX(), drag.shiftX * unit, 2.0);
        EXPECT_NEAR(after.centreY() - before.centreY(), drag.shiftY * unit, 2.0);
        EXPECT_NEAR(static_cast<double>(after.height()) / before.height(), viewDistance / drag.viewDistance, 0.03);
        viewDistance = drag.viewDistance;
    }
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerE2e, KeyDCyclesWireFramePointsAndFilledDrawing)
{
    const std::string image = temp_.write("quadrants.bmp", colourQuadrants());
    ASSERT_NO_FATAL_FAILURE(startViewer({image}));
    // The rectangle spans about x 38..362 and y 20..280.
    const std::array<Point, 4> centres = quadrantCentres(40.0 / 32.0);
    // One box straddles the left edge at x = 38, clear of both corners, the other the corner at
    // (38, 280). The bottom corner is used because the overlay's text lights pixels at the top
    // left in any mode.
    const Box leftEdge{34, 195, 42, 205};
    const Box bottomLeftCorner{33, 275, 43, 285};
    const struct {
        const char* mode;
        // Expected at all four quadrant centres. These lie within about a pixel of the rectangle's
        // diagonals, so a wire frame that showed the seam between two triangles would light some
        // of them and fail.
        bool inside;
        bool edges;
    } modes[] = {
        {"filled", true, true},
        {"wire-frame", false, true},
        {"points", false, false},
        {"filled again", true, true},
    };
    bool first = true;
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.mode);
        // The window opens in filled drawing, so the first row sends no key; three presses then
        // lead through the other two modes and back.
        if (!first) {
            session().pressKey(window_, "d");
            ASSERT_TRUE(waitForNewFrame());
        }
        first = false;
        for (const Point& centre : centres) {
            EXPECT_EQ(isLit(frame_.at(centre.x, centre.y)), mode.inside) << "at " << centre.x << ", " << centre.y;
        }
        EXPECT_EQ(countPixels(frame_, leftEdge, isLit) > 0, mode.edges);
        EXPECT_GT(countPixels(frame_, bottomLeftCorner, isLit), 0);
    }
    EXPECT_TRUE(colourNear(frame_, centres[0], red));
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerE2e, ShowsEveryPixelFormatInItsColours)
{
    // 16 * 255 / 31 = 131.6, rounded to 132.
    const Rgb grey16{132, 132, 132};  // 16 of 31
    const struct {
        const char* name;
        // Five pixels leave the 24, 16 and 8-bit rows short of the multiple of four bytes that BMP
        // asks for: 15 bytes are padded to 16, 10 to 12 and 5 to 8. Reading on without skipping
        // the padding would shift the rows that follow.
        Bytes file;
        double aspect;
        // At aspect 10000 the picture is about 2.6 million pixels wide, and a quarter of that is
        // far outside the window. A spread of 20 probes x = 180 and x = 220 instead.
        double probeSpread;  // pixels to each side of the centre; 0: a quarter of the width
        std::array<Rgb, 4> expected;
    } images[] = {
        {"24-bit, rows of 15 bytes", quadrantBmp(5, 4, 24, {storedBgr(255, 0, 0), storedBgr(0, 255, 0),
                                                             storedBgr(0, 0, 255), storedBgr(128, 128, 128)}),
         5.0 / 4.0, 0.0, {red, green, blue, {128, 128, 128}}},
        {"32-bit", quadrantBmp(5, 4, 32, {storedBgra(255, 0, 0, 255), storedBgra(0, 255, 0, 255),
                                           storedBgra(0, 0, 255, 255), storedBgra(128, 128, 128, 255)}),
         5.0 / 4.0, 0.0, {red, green, blue, {128, 128, 128}}},
        {"16-bit X1R5G5B5, rows of 10 bytes",
         quadrantBmp(5, 4, 16, {storedX1R5G5B5(31, 0, 0), storedX1R5G5B5(0, 31, 0), storedX1R5G5B5(0, 0, 31),
                                storedX1R5G5B5(16, 16, 16)}),
         5.0 / 4.0, 0.0, {red, green, blue, grey16}},
        {"8-bit grey levels, rows of 5 bytes",
         quadrantBmp(5, 4, 8, {storedIndex(64), storedIndex(128), storedIndex(192), storedIndex(255)}), 5.0 / 4.0, 0.0,
         {Rgb{64, 64, 64}, Rgb{128, 128, 128}, Rgb{192, 192, 192}, white}},
        // Wider than any texture the software renderer takes: only the
        // middle of the picture is in view, green above blue.
        {"24-bit, 20000 pixels wide",
         quadrantBmp(20000, 2, 24, {storedBgr(0, 255, 0), storedBgr(0, 255, 0), storedBgr(0, 0, 255),
                                    storedBgr(0, 0, 255)}),
         10000.0, 20.0, {green, green, blue, blue}},
    };
    int index = 0;
    for (const auto& image : images) {
        SCOPED_TRACE(image.name);
        const std::string path = temp_.write("image" + std::to_string(index++) + ".bmp", image.file);
        ASSERT_NO_FATAL_FAILURE(startViewer({path}));
        const std::array<Point, 4> centres = quadrantCentres(image.aspect, image.probeSpread);
        for (std::size_t quadrant = 0; quadrant < centres.size(); ++quadrant) {
            EXPECT_TRUE(colourNear(frame_, centres[quadrant], image.expected[quadrant])) << "quadrant " << quadrant;
        }
        EXPECT_EQ(closeWithEscape(), 0);
    }
}

TEST_F(ViewerE2e, OpensTheDefaultImageInTheWorkingDirectoryUnlessExactlyOneArgumentIsGiven)
{
    // The viewer runs in this folder and must find the file under its default name. The test
    // writes neither first.bmp nor second.bmp, so red and white in the second case show that both
    // arguments were set aside.
    temp_.write("Earth_10.bmp", colourQuadrants());
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } commandLines[] = {
        {"no argument", {}},
        {"two arguments", {"first.bmp", "second.bmp"}},
    };
    for (const auto& commandLine : commandLines) {
        SCOPED_TRACE(commandLine.name);
        ASSERT_NO_FATAL_FAILURE(startViewer(commandLine.arguments, temp_.path().string()));
        const std::array<Point, 4> centres = quadrantCentres(40.0 / 32.0);
        EXPECT_TRUE(colourNear(frame_, centres[0], red));
        EXPECT_TRUE(colourNear(frame_, centres[3], white));
        EXPECT_EQ(closeWithEscape(), 0);
    }
}

TEST_F(ViewerE2e, MissingFileIsReportedAndTheWindowStillAnswers)
{
    const std::string path = (temp_.path() / "missing.bmp").string();
    imagecodec::Bmp expected;
    // Loading the same path here yields the wording to expect, so that no text of the library or
    // the system is spelled out in the test.
    ASSERT_FALSE(expected.load(path.c_str()));
    ASSERT_NO_FATAL_FAILURE(startViewer({path}));

    std::istringstream output(viewerOutput());
    std::string firstLine;
    std::getline(output, firstLine);
    // The sentence and then the system's reason.
    ASSERT_TRUE(expected.systemError());
    EXPECT_EQ(firstLine, path + ": " + expected.errorText() + " (" + expected.systemError().message() + ")");
    EXPECT_TRUE(pictureBox(frame_).empty()) << "picture " << pictureBox(frame_);

    // No frame is awaited between these: with no picture to measure, the test asks only that the
    // viewer lives through a mode change, a pan and a zoom and still exits with 0.
    session().pressKey(window_, "d");
    session().drag(window_, 1, {200, 150}, {250, 200});
    session().drag(window_, 3, {200, 150}, {200, 200});
    EXPECT_EQ(closeWithEscape(), 0);
}

// The white pixels of overlay line `line` (0 the top one), left of x = 360.
int overlayLinePixels(const Screenshot& shot, int line)
{
    return countPixels(shot, {0, line * overlayLineHeight, 360, (line + 1) * overlayLineHeight}, isWhite);
}

// One past the rightmost white pixel of overlay line `line`; 0 when none.
int overlayLineEnd(const Screenshot& shot, int line)
{
    // Columns are scanned from the right, so the first white pixel met is the rightmost one: at x
    // = 320 the result is 321.
    for (int x = shot.width() - 1; x >= 0; --x) {
        for (int y = line * overlayLineHeight; y < (line + 1) * overlayLineHeight; ++y) {
            if (isWhite(shot.at(x, y))) {
                return x + 1;
            }
        }
    }
    return 0;
}

TEST_F(ViewerE2e, ARefusedFileShowsItsFailureLineBelowTheThreeOverlayLines)
{
    Bytes badMagic = colourQuadrants();
    badMagic[0] = 'X';
    Bytes fourBit = colourQuadrants();
    // The low byte of the little-endian bit count, 14 bytes into the header that follows the
    // 14-byte file header. Writing 4 over 24 is enough, as the high byte is already 0.
    fourBit[28] = 4;  // bits per pixel
    temp_.write("magic.bmp", badMagic);
    temp_.write("4bit.bmp", fourBit);
    const char* const names[] = {"missing.bmp", "magic.bmp", "4bit.bmp"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        imagecodec::Bmp expected;
        ASSERT_FALSE(expected.load((temp_.path() / name).c_str()));
        std::string line = std::string(name) + ": " + expected.errorText();
        // The bracketed reason is expected only when load recorded a system error.
        if (expected.systemError()) {
            line += " (" + expected.systemError().message() + ")";
        }
        // Run from the file's folder, so that the whole line fits the window.
        ASSERT_NO_FATAL_FAILURE(startViewer({name}, temp_.path().string()));
        ASSERT_TRUE(waitForFrame([](const Screenshot& shot) { return overlayLinePixels(shot, 3) > 0; }))
            << "no fourth line";
        std::istringstream output(viewerOutput());
        std::string printed;
        std::getline(output, printed);
        EXPECT_EQ(printed, line);
        for (int overlayLine = 0; overlayLine < 4; ++overlayLine) {
            EXPECT_GT(overlayLinePixels(frame_, overlayLine), 10) << "line " << overlayLine + 1;
        }
        // Eight pixels a character from x = 1, up to the window's edge; the
        // last character may be narrow.
        const int textEnd = 1 + 8 * static_cast<int>(line.size());
        // For a line of 40 characters textEnd is 321 and the text must end between 314 and 321:
        // the last character's cell begins at x = 313, and one white column there is enough. With
        // 60 characters textEnd is 481, and both bounds become the window's 400.
        const int end = overlayLineEnd(frame_, 3);
        EXPECT_LE(end, std::min(textEnd, windowWidth));
        EXPECT_GE(end, std::min(textEnd - 7, windowWidth));
        // Rules out a picture as well as a fifth line.
        EXPECT_EQ(countPixels(frame_, {0, 4 * overlayLineHeight + 3, windowWidth, windowHeight}, isLit), 0);
        EXPECT_EQ(closeWithEscape(), 0);
    }
}

TEST_F(ViewerE2e, OverlayStaysReadableWithThePictureBroughtNear)
{
    const std::string image = temp_.write("quadrants.bmp", colourQuadrants());
    ASSERT_NO_FATAL_FAILURE(startViewer({image}));
    for (int line = 0; line < 3; ++line) {
        EXPECT_GT(overlayLinePixels(frame_, line), 10) << "line " << line + 1;
    }
    // 85 pixels down: from distance 10 to 1.5, the red quarter fills the corner.
    session().drag(window_, 3, {200, 100}, {200, 185});
    // This point is black at first, since the picture starts at about x = 38, so the condition
    // cannot hold before the drag is answered.
    ASSERT_TRUE(waitForFrame([](const Screenshot& shot) { return colourNear(shot, {20, 80}, red); }))
        << "the picture did not come near";
    EXPECT_TRUE(colourNear(frame_, {380, 280}, white));
    // The picture now lies under the text, but its upper quadrants are red and green, so white
    // pixels here still belong to the overlay.
    for (int line = 0; line < 3; ++line) {
        EXPECT_GT(overlayLinePixels(frame_, line), 10) << "line " << line + 1;
    }
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerE2e, HelpAndVersionPrintWithoutAWindowAndADashNameIsStillAFile)
{
    // Without a display GLUT would end the program with status 1: exit status
    // 0 proves that no window was asked for.
    const struct {
        const char* argument;
        const char* starts;
    } options[] = {
        {"--help", "Usage: bmpview [IMAGE.bmp]\n"},
        {"-h", "Usage: bmpview [IMAGE.bmp]\n"},
        {"--version", "bmpview 0.1.0\n"},
    };
    for (const auto& option : options) {
        SCOPED_TRACE(option.argument);
        // The map passed last replaces the fixture's own DISPLAY for this run.
        EXPECT_EQ(runViewerToEnd({option.argument}, {}, {{"DISPLAY", ":4242"}}), 0);
        EXPECT_TRUE(viewerOutput().starts_with(option.starts)) << viewerOutput();
    }
    // The counter-check: an ordinary file argument fails under the same setting, so the zeros
    // above were not earned with a working display.
    EXPECT_EQ(runViewerToEnd({"photo.bmp"}, {}, {{"DISPLAY", ":4242"}}), 1) << "a display was not needed";

    temp_.write("--help", colourQuadrants());
    // The leading ./ keeps the argument from matching the option while it names the same file.
    ASSERT_NO_FATAL_FAILURE(startViewer({"./--help"}, temp_.path().string()));
    EXPECT_TRUE(colourNear(frame_, quadrantCentres(40.0 / 32.0)[0], red));
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerE2e, RefusesAnImagePathThatDoesNotFitWhole)
{
    // Three nested 200-character names take the working directory past 511.
    std::filesystem::path deep = temp_.path();
    // Nested because common Linux file systems limit a single name to 255 bytes; with separators
    // the three add 603 characters.
    for (int level = 0; level < 3; ++level) {
        deep /= std::string(200, 'd');
    }
    std::filesystem::create_directories(deep);
    // The name alone has 604 characters. The file is not created, since the length itself must be
    // refused.
    const std::string longArgument = (temp_.path() / std::string(600, 'a')).string() + ".bmp";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string workingDirectory;
    } cases[] = {
        {"long argument", {longArgument}, ""},
        {"deep working directory", {}, deep.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's working DISPLAY stays in force, so a missing display cannot be what causes
        // status 1, and the message ties it to the length.
        EXPECT_EQ(runViewerToEnd(c.arguments, c.workingDirectory), 1);
        EXPECT_NE(viewerOutput().find("longer than 511 characters"), std::string::npos) << viewerOutput();
    }
}

} // namespace
} // namespace e2e
