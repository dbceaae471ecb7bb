/*
 * Measures screenshots of the viewer: where the picture lies, how many pixels pass a test, how
 * much detail there is and whether a pixel has a given colour. Areas are half-open boxes, right
 * and bottom excluded, and are cut to the window before any pixel is read.
 */
#include "PictureMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace e2e {

namespace {

// Linear filtering and the display's rounding shift colours a little.
constexpr int colourTolerance = 12;
constexpr int litThreshold = 24;
constexpr int whiteThreshold = 200;

} // namespace

// With a vertical field of view of 60 degrees, the window shows 2 * distance * tan(30°) units from
// top to bottom. At distance 1 that is about 1.155 units, so 600 pixels of height give about 520 a
// unit.
double pixelsPerUnit(int windowHeight, double viewDistance)
{
    return windowHeight / (2.0 * viewDistance * std::tan(std::numbers::pi / 6.0));
}

std::ostream& operator<<(std::ostream& out, const Box& box)
{
    return out << "[" << box.left << ".." << box.right << ") x [" << box.top << ".." << box.bottom << ")";
}

bool isLit(Rgb colour)
{
    return std::max({colour.red, colour.green, colour.blue}) > litThreshold;
}

bool isWhite(Rgb colour)
{
    // The darkest channel decides, so a bright but coloured pixel is not white.
    return std::min({colour.red, colour.green, colour.blue}) > whiteThreshold;
}

Box pictureBox(const Screenshot& shot)
{
    // Starts inside out, so the first lit pixel sets all four sides. With none lit, it stays that
    // way, with right and bottom at 0.
    Box box{shot.width(), shot.height(), 0, 0};
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const Rgb colour = shot.at(x, y);
            // White pixels in the overlay's corner are taken for its text; other lit ones there
            // still count.
            const bool overlayText = x < overlayCornerWidth && y < overlayCornerHeight && isWhite(colour);
            if (!overlayText && isLit(colour)) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
    }
    return box;
}

int countPixels(const Screenshot& shot, const Box& area, bool (*test)(Rgb))
{
    int count = 0;
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, shot.height()); ++y) {
        for (int x = std::max(area.left, 0); x < std::min(area.right, shot.width()); ++x) {
            count += test(shot.at(x, y)) ? 1 : 0;
        }
    }
    return count;
}

double edgeShare(const Screenshot& shot, const Box& area)
{
    constexpr int edgeThreshold = 40;  // summed over the three channels
    int pairs = 0;
    int edges = 0;
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, shot.height()); ++y) {
        // Each pixel is paired with its right neighbour, so a row of 10 pixels gives 9 pairs. An
        // area one pixel wide has none, and its share is 0.
        for (int x = std::max(area.left, 0); x + 1 < std::min(area.right, shot.width()); ++x) {
            const Rgb a = shot.at(x, y);
            const Rgb b = shot.at(x + 1, y);
            const int difference =
                std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
            ++pairs;
            edges += difference > edgeThreshold ? 1 : 0;
        }
    }
    return pairs == 0 ? 0.0 : static_cast<double>(edges) / pairs;
}

testing::AssertionResult colourNear(const Screenshot& shot, Point at, Rgb expected)
{
    // A point outside becomes a test failure with its position, before `at` is asked for a pixel
    // that does not exist.
    if (at.x < 0 || at.y < 0 || at.x >= shot.width() || at.y >= shot.height()) {
        return testing::AssertionFailure() << "(" << at.x << ", " << at.y << ") is outside the window";
    }
    const Rgb actual = shot.at(at.x, at.y);
    const bool near = std::abs(actual.red - expected.red) <= colourTolerance &&
                      std::abs(actual.green - expected.green) <= colourTolerance &&
                      std::abs(actual.blue - expected.blue) <= colourTolerance;
    if (near) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "pixel (" << at.x << ", " << at.y << ") is " << actual << ", expected "
                                       << expected;
}

} // namespace e2e
