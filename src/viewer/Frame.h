// Drawing one frame: the textured image rectangle and the text overlay.
#pragma once

#include "ViewerState.h"

#include <array>

namespace viewer {

// Clears the buffers and draws the scene; the caller swaps the buffers.
void drawFrame(const ViewerState& state);

// The overlay lines in the upper-left corner, in window pixels, in front of
// the picture whatever its distance.
void drawOverlay(const ViewerState& state);

// One zero-terminated string with its baseline starting at window pixel (x, y).
void drawText(const char* text, int x, int y, const std::array<float, 4>& colour, void* font);

} // namespace viewer
