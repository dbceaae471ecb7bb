/*
 * Applies key, button and drag events to a ViewerState and does no drawing itself. Button events
 * record the pointer and the held buttons, and drags measure their movement from that record, so a
 * press must be applied before the drags that follow it.
 */
#include "ViewControls.h"

#include "ViewerSettings.h"

namespace viewer {

namespace {

constexpr unsigned char escapeKey = 27;
constexpr std::int32_t polygonModeCount = 3;

} // namespace

KeyAction applyKey(ViewerState& state, unsigned char key)
{
    if (key == escapeKey) {
        return KeyAction::quit;
    }
    if (key == 'd' || key == 'D') {
        // The index runs 0, 1, 2 and back to 0.
        state.polygonModeIndex = (state.polygonModeIndex + 1) % polygonModeCount;
        return KeyAction::cyclePolygonMode;
    }
    return KeyAction::none;
}

void applyMouseButton(ViewerState& state, MouseButton button, bool down, int x, int y)
{
    // Recorded on releases too, so the next drag does not start with a jump from an old position.
    state.lastMouseX = static_cast<float>(x);
    state.lastMouseY = static_cast<float>(y);
    if (button == MouseButton::left) {
        state.leftButtonDown = down;
    } else if (button == MouseButton::right) {
        state.rightButtonDown = down;
    }
}

void applyMouseDrag(ViewerState& state, int x, int y)
{
    const auto pointerX = static_cast<float>(x);
    const auto pointerY = static_cast<float>(y);
    if (state.leftButtonDown) {
        state.panX -= (pointerX - state.lastMouseX) * panSpeed;
        state.panY += (pointerY - state.lastMouseY) * panSpeed;
        // Moving the reference point makes each call add only the movement since the last one;
        // otherwise earlier movement would count again.
        state.lastMouseX = pointerX;
        state.lastMouseY = pointerY;
    }
    // With both buttons held the pan step has already taken up the movement.
    if (state.rightButtonDown) {
        state.viewDistance -= (pointerY - state.lastMouseY) * zoomSpeed;
        state.lastMouseY = pointerY;
    }
}

} // namespace viewer
