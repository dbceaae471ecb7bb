#include "Callbacks.h"

#include "Frame.h"
#include "RenderState.h"
#include "Texture.h"
#include "ViewControls.h"
#include "ViewerState.h"

#include <GL/glut.h>

#include <cstdlib>

namespace viewer {

ViewerState viewerState;

ImageUpload& imageUpload()
{
    static GlTextureStore textures;
    static ImageUpload upload(textures);
    return upload;
}

void onDisplay()
{
    drawFrame(viewerState);
    glutSwapBuffers();
    // The full texture is filled between events once the reduced picture is
    // on the screen, so that its storage does not hold up the first frame.
    if (imageUpload().pending()) {
        glutIdleFunc(onIdle);
    }
}

void onIdle()
{
    // Complete or failed: the full picture or the failure line to show.
    if (!imageUpload().step(viewerState)) {
        glutIdleFunc(nullptr);
        glutPostRedisplay();
    }
}

void onReshape(int width, int height)
{
    viewerState.windowWidth = width;
    viewerState.windowHeight = height;
    applyProjection(width, height);
}

void onKey(unsigned char key, int /*x*/, int /*y*/)
{
    switch (applyKey(viewerState, key)) {
    case KeyAction::quit:
        std::exit(EXIT_SUCCESS);
    case KeyAction::cyclePolygonMode:
        applyPolygonMode(viewerState.polygonModeIndex);
        break;
    case KeyAction::none:
        break;
    }
    glutPostRedisplay();
}

void onMouseButton(int button, int state, int x, int y)
{
    const MouseButton which = button == GLUT_LEFT_BUTTON    ? MouseButton::left
                              : button == GLUT_RIGHT_BUTTON ? MouseButton::right
                                                            : MouseButton::other;
    applyMouseButton(viewerState, which, state == GLUT_DOWN, x, y);
    glutPostRedisplay();
}

void onMouseDrag(int x, int y)
{
    applyMouseDrag(viewerState, x, y);
    glutPostRedisplay();
}

} // namespace viewer
