/*
 * Turns window and image sizes into aspect ratios and overlay text positions, working only from
 * the arguments and the fixed settings.
 */
#include "ViewGeometry.h"

#include "ViewerSettings.h"

#include <limits>

namespace viewer {

double projectionAspect(int width, int height)
{
    // Both casts come before the division: 400 by 300 gives 1.33, where integer division would
    // give 1.
    return static_cast<double>(width) / static_cast<double>(height == 0 ? 1 : height);
}

float imageAspect(int texWidth, int texHeight)
{
    if (texHeight == 0) {
        // NaN compares unequal even to itself, so callers must test with std::isfinite, not ==.
        return std::numeric_limits<float>::quiet_NaN();
    }
    return static_cast<float>(texWidth) / static_cast<float>(texHeight);
}

std::vector<OverlayLine> overlayLines(const ViewerState& state)
{
    // Since y grows upward, lines step down by subtraction: height 300 puts baselines at 287, 274
    // and 261, with a failure line at 248.
    const int top = state.windowHeight;
    std::vector<OverlayLine> lines{
        {std::string("GL_ARB_texture_non_power_of_two: ") + (state.npotAdvertised ? "yes" : "no"),
         overlayLeftMargin, top - overlayLineHeight},
        {"Width: " + std::to_string(state.texWidth), overlayLeftMargin, top - 2 * overlayLineHeight},
        {"Height: " + std::to_string(state.texHeight), overlayLeftMargin, top - 3 * overlayLineHeight},
    };
    // A refused file is seen where standard error is not, as when opened from a file manager.
    if (!state.failureLine.empty()) {
        lines.push_back({state.failureLine, overlayLeftMargin, top - 4 * overlayLineHeight});
    }
    return lines;
}

} // namespace viewer
