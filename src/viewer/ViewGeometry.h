// Sizes and positions of what a frame shows.
#pragma once

#include "ViewerState.h"

#include <string>
#include <vector>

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

// The lines of the upper-left text overlay, top line first: the driver
// probe, the width and the height, then the failure line when there is one.
std::vector<OverlayLine> overlayLines(const ViewerState& state);

} // namespace viewer
