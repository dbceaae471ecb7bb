/*
 * Checks the arithmetic behind the viewer's drawing: the aspect ratios of window and image, and
 * the text and position of the overlay lines built from the viewer state.
 */
#include "ViewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace viewer {
namespace {

TEST(ViewGeometry, ProjectionAspectStaysFiniteForAZeroHeight)
{
    EXPECT_DOUBLE_EQ(projectionAspect(400, 300), 4.0 / 3.0);
    // A height of 0 counts as 1, so the ratio is the width itself and even 0x0 gives 0 instead of
    // a division by zero.
    EXPECT_DOUBLE_EQ(projectionAspect(400, 0), 400.0);
    EXPECT_DOUBLE_EQ(projectionAspect(0, 0), 0.0);
}

TEST(ViewGeometry, ImageAspectHasTheImageProportions)
{
    EXPECT_FLOAT_EQ(imageAspect(512, 256), 2.0F);
    EXPECT_FLOAT_EQ(imageAspect(1, 3), 1.0F / 3.0F);
    // Unlike the window's ratio, this one has no guard: 0 / 0 is not finite, so a caller has to
    // rule out an empty image first.
    EXPECT_FALSE(std::isfinite(imageAspect(0, 0)));
}

TEST(ViewGeometry, OverlayLinesHangFromTheTopEdgeWithTheFailureLineFourth)
{
    const struct {
        int windowHeight;
        bool npot;
        int texWidth;
        int texHeight;
        const char* firstLine;
        const char* failureLine;  // empty: none
    } cases[] = {
        {300, true, 512, 256, "GL_ARB_texture_non_power_of_two: yes", ""},
        {500, false, 0, 0, "GL_ARB_texture_non_power_of_two: no", "a.bmp: Unsupported format."},
        {20, false, 7, 3, "GL_ARB_texture_non_power_of_two: no", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowHeight);
        ViewerState state;
        state.windowHeight = c.windowHeight;
        state.npotAdvertised = c.npot;
        state.texWidth = c.texWidth;
        state.texHeight = c.texHeight;
        state.failureLine = c.failureLine;
        const auto lines = overlayLines(state);
        const bool failed = !state.failureLine.empty();
        ASSERT_EQ(lines.size(), failed ? 4U : 3U);
        EXPECT_EQ(lines[0].text, c.firstLine);
        EXPECT_EQ(lines[1].text, "Width: " + std::to_string(c.texWidth));
        EXPECT_EQ(lines[2].text, "Height: " + std::to_string(c.texHeight));
        if (failed) {
            EXPECT_EQ(lines[3].text, c.failureLine);
        }
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            EXPECT_EQ(lines[static_cast<std::size_t>(i)].x, 1);
            // Lines are 13 pixels apart, counted up from the window's bottom: at height 300 they
            // lie at 287, 274 and 261. In a window 20 high the second is at -6, as positions are
            // not clamped.
            EXPECT_EQ(lines[static_cast<std::size_t>(i)].y, c.windowHeight - 13 * (i + 1));
        }
    }
}

} // namespace
} // namespace viewer
