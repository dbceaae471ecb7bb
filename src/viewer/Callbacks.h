// The window callbacks handed to GLUT. Each changes `viewerState` and leaves
// the GL work to the render code.
#pragma once

namespace viewer {

void onDisplay();
void onReshape(int width, int height);
void onKey(unsigned char key, int x, int y);
void onMouseButton(int button, int state, int x, int y);
void onMouseDrag(int x, int y);
// Registered while a large image's full texture is being filled.
void onIdle();

} // namespace viewer
