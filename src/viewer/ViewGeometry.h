// Sizes and positions of what a frame shows.
#pragma once

#include "ViewerState.h"

#include <array>
#include <string>

namespace viewer {

// Width over height for the perspective projection; a zero height counts as
// one so that the projection stays finite.
double projectionAspect(int width, int height);

// Width over height of the image rectangle; not finite when no image loaded.
float imageAspect(int texWidth, int texHeight);

struct OverlayLine {
    std::string text;
    int x;  // window pixels from the left edge
    int y;  // window pixels from the bottom edge, where the text's baseline sits
};

// The three lines of the upper-left text overlay, top line first.
std::array<OverlayLine, 3> overlayLines(const ViewerState& state);

} // namespace viewer
