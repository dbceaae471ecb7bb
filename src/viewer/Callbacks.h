// The window callbacks handed to GLUT. Each changes `viewerState` and leaves
// the GL work to the render code; GLUT's constants are translated here, so
// that the view logic needs no GL or GLUT header.
#pragma once

#include "ImageUpload.h"

namespace viewer {

// The one upload of the image to the driver, beside `viewerState`: it owns
// everything that the upload keeps between steps.
ImageUpload& imageUpload();

void onDisplay();
void onReshape(int width, int height);
void onKey(unsigned char key, int x, int y);
void onMouseButton(int button, int state, int x, int y);
void onMouseDrag(int x, int y);
// Registered while a large image's full texture is being filled.
void onIdle();

} // namespace viewer
