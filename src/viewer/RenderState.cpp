/*
 * Sets the fixed-function GL state that drawing relies on: the general settings, the projection
 * for a window size, and the polygon mode. It all acts on the current GL context, which must exist
 * first.
 */
#include "RenderState.h"

#include "DriverProbe.h"
#include "ViewGeometry.h"
#include "ViewerSettings.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cstddef>

namespace viewer {

void setRenderState()
{
    glShadeModel(GL_SMOOTH);
    // Pixel rows start at multiples of 4 bytes: 5 pixels of 3 bytes take 16, not 15.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    // Chosen before GL_COLOR_MATERIAL is enabled, since enabling it applies the current colour to
    // the selected parameters at once.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glClearColor(0.0F, 0.0F, 0.0F, 0.0F);
    glClearStencil(0);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
}

bool readNpotAdvertised()
{
    return advertisesExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), npotExtensionName);
}

void applyProjection(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fieldOfViewDegrees, projectionAspect(width, height), nearPlane, farPlane);
    // Leaves the modelview matrix current, which drawFrame translates without selecting it.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void applyPolygonMode(int polygonModeIndex)
{
    // The index must be 0, 1 or 2: operator[] does not check it.
    static constexpr std::array<GLenum, 3> modes = {GL_FILL, GL_LINE, GL_POINT};
    glPolygonMode(GL_FRONT_AND_BACK, modes[static_cast<std::size_t>(polygonModeIndex)]);
    // Wire-frame and points show every edge, hidden or not.
    if (polygonModeIndex == 0) {
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }
}

} // namespace viewer
