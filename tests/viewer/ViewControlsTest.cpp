/*
 * Checks how keys, mouse buttons and drags change the viewer's state, without a window. A button
 * event records the pointer and which buttons are held; a later drag measures its movement from
 * that recorded point and pans or zooms according to the held buttons.
 */
#include "ViewControls.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(ViewControls, DCyclesFilledWireFramePointsAndEscQuits)
{
    // One state runs through all the presses, so their order matters: the index goes 1, 2 and back
    // to 0, while other keys leave it alone. 27 is the Escape code.
    ViewerState state;
    const struct {
        unsigned char key;
        KeyAction action;
        int indexAfter;
    } presses[] = {
        {'d', KeyAction::cyclePolygonMode, 1}, {'x', KeyAction::none, 1},
        {'D', KeyAction::cyclePolygonMode, 2}, {' ', KeyAction::none, 2},
        {'d', KeyAction::cyclePolygonMode, 0}, {27, KeyAction::quit, 0},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(static_cast<int>(press.key));
        EXPECT_EQ(applyKey(state, press.key), press.action);
        EXPECT_EQ(state.polygonModeIndex, press.indexAfter);
    }
}

TEST(ViewControls, ButtonsRecordThePointerAndTrackLeftAndRight)
{
    // These events also share one state, so each row lists what is held after all the events so
    // far. Another button changes neither flag but still records the pointer.
    const struct {
        MouseButton button;
        bool down;
        bool left;
        bool right;
    } cases[] = {
        {MouseButton::left, true, true, false},
        {MouseButton::right, true, true, true},
        {MouseButton::other, true, true, true},
        {MouseButton::left, false, false, true},
        {MouseButton::other, false, false, true},
        {MouseButton::right, false, false, false},
    };
    ViewerState state;
    int step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(step);
        applyMouseButton(state, c.button, c.down, 10 + step, 20 + step);
        EXPECT_EQ(state.leftButtonDown, c.left);
        EXPECT_EQ(state.rightButtonDown, c.right);
        EXPECT_EQ(state.lastMouseX, static_cast<float>(10 + step));
        EXPECT_EQ(state.lastMouseY, static_cast<float>(20 + step));
        ++step;
    }
}

TEST(ViewControls, DragsPanAndZoom)
{
    // Panning moves 0.02 units a pixel, with x reversed: 50 right gives -1.0, 50 down gives 1.0.
    // Zooming takes 0.1 a pixel downwards, so 10 down turns 10.0 into 9.0. With both buttons held,
    // left wins and the distance stays. A right drag updates only the recorded y, and without a
    // button neither coordinate changes.
    const struct {
        const char* name;
        bool left;
        bool right;
        int x;
        int y;
        float panX;
        float panY;
        float viewDistance;
        float lastMouseX;
        float lastMouseY;
    } cases[] = {
        // The drag starts at (100, 100) with the start-up view.
        {"left 50 right", true, false, 150, 100, -1.0F, 0.0F, 10.0F, 150.0F, 100.0F},
        {"left 50 down", true, false, 100, 150, 0.0F, 1.0F, 10.0F, 100.0F, 150.0F},
        {"left up and left", true, false, 75, 50, 0.5F, -1.0F, 10.0F, 75.0F, 50.0F},
        {"right 10 down", false, true, 130, 110, 0.0F, 0.0F, 9.0F, 100.0F, 110.0F},
        {"right 100 up", false, true, 100, 0, 0.0F, 0.0F, 20.0F, 100.0F, 0.0F},
        {"both 10 down", true, true, 100, 110, 0.0F, 0.2F, 10.0F, 100.0F, 110.0F},
        {"no button", false, false, 170, 30, 0.0F, 0.0F, 10.0F, 100.0F, 100.0F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case keeps one drag from shifting the start of the next.
        ViewerState state;
        state.leftButtonDown = c.left;
        state.rightButtonDown = c.right;
        state.lastMouseX = 100.0F;
        state.lastMouseY = 100.0F;
        applyMouseDrag(state, c.x, c.y);
        EXPECT_FLOAT_EQ(state.panX, c.panX);
        EXPECT_FLOAT_EQ(state.panY, c.panY);
        EXPECT_FLOAT_EQ(state.viewDistance, c.viewDistance);
        EXPECT_EQ(state.lastMouseX, c.lastMouseX);
        EXPECT_EQ(state.lastMouseY, c.lastMouseY);
    }
}

} // namespace
} // namespace viewer
