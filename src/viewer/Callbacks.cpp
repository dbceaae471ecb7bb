#include "Callbacks.h"

#include "Frame.h"
#include "ImageUpload.h"
#include "RenderState.h"
#include "ViewControls.h"
#include "ViewerState.h"

#include <GL/glut.h>

#include <cstdlib>

namespace viewer {

ViewerState viewerState;

void onDisplay()
{
    drawFrame(viewerState);
    glutSwapBuffers();
    // The full texture is filled between events once the reduced picture is
    // on the screen, so that its storage does not hold up the first frame.
    if (imageUploadPending()) {
        glutIdleFunc(onIdle);
    }
}

void onIdle()
{
    if (!continueImageUpload(viewerState)) {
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
    applyMouseButton(viewerState, button, state, x, y);
    glutPostRedisplay();
}

void onMouseDrag(int x, int y)
{
    applyMouseDrag(viewerState, x, y);
    glutPostRedisplay();
}

} // namespace viewer
