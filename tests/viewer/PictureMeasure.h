// What a test reads off a screenshot of the viewer: where the picture lies,
// its colours and the overlay text.
#pragma once

#include "XSession.h"

#include <gtest/gtest.h>

namespace e2e {

// The overlay's lines of 8-by-13 text fit in this top-left corner: the three
// lines in 300 pixels, a failure line below them as far as the window goes.
inline constexpr int overlayCornerWidth = 4096;
inline constexpr int overlayCornerHeight = 55;
inline constexpr int overlayLineHeight = 13;

// Pixels per scene unit on the image plane: the 60-degree view spans the
// window's height.
double pixelsPerUnit(int windowHeight, double viewDistance);

struct Box {
    int left = 0;  // right and bottom are one past the last pixel
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    double centreX() const { return (left + right) / 2.0; }
    double centreY() const { return (top + bottom) / 2.0; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

std::ostream& operator<<(std::ostream& out, const Box& box);

// Anything but the black background.
bool isLit(Rgb colour);
// Overlay text.
bool isWhite(Rgb colour);

// Bounding box of the lit pixels but the overlay's text: white ones in its
// corner. The text hides the picture only where its strokes are.
Box pictureBox(const Screenshot& shot);

// Pixels in `area` for which `test` holds.
int countPixels(const Screenshot& shot, const Box& area, bool (*test)(Rgb));

// Share of the horizontally adjacent pixel pairs in `area` whose colours differ
// clearly: near 0 on a smooth picture, high where texel-sized detail shows.
double edgeShare(const Screenshot& shot, const Box& area);

// Whether the pixel at `at` is within a small tolerance of `expected`.
testing::AssertionResult colourNear(const Screenshot& shot, Point at, Rgb expected);

} // namespace e2e
