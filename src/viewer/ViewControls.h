// How keys, mouse buttons and drags change the viewer state.
#pragma once

#include "ViewerState.h"

namespace viewer {

enum class MouseButton { left, right, other };

enum class KeyAction {
    quit,               // Esc
    cyclePolygonMode,   // D or d: the index has moved on
    none,
};

// Moves `polygonModeIndex` on for D or d and tells the caller what follows.
KeyAction applyKey(ViewerState& state, unsigned char key);

// Records the pointer for every button event and tracks the left and right
// buttons; `down` tells a press from a release.
void applyMouseButton(ViewerState& state, MouseButton button, bool down, int x, int y);

// A left drag pans so that the picture follows the pointer; a right drag
// downward brings the picture nearer.
void applyMouseDrag(ViewerState& state, int x, int y);

} // namespace viewer
