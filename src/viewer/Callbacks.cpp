#include "Callbacks.h"

#include "Frame.h"
#include "RenderState.h"
#include "Texture.h"
#include "ViewControls.h"
#include "ViewerState.h"

#include <GL/glut.h>

#include <cstddef>
#include <cstdlib>

namespace viewer {

ViewerState viewerState;

ImageUpload& imageUpload()
{
    // Never destroyed: Esc ends the process from a callback, perhaps while
    // a read of slow storage is still under way on the upload's thread.
    static GlTextureStore& textures = *new GlTextureStore;
    static ImageUpload& upload = *new ImageUpload(textures, {}, {}, true);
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
    // The reduced picture complete, the full one in its place, or the
    // failure line: each is a frame to draw.
    const std::size_t shownTiles = viewerState.picture.size();
    const TextureName shown = shownTiles > 0 ? viewerState.picture.front().name : 0;
    const bool more = imageUpload().step(viewerState);
    if (!more) {
        glutIdleFunc(nullptr);
    }
    if (!more || viewerState.picture.size() != shownTiles ||
        (shownTiles > 0 && viewerState.picture.front().name != shown)) {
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
