#include "Frame.h"

#include "ViewGeometry.h"
#include "ViewerSettings.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>

#include <cmath>

namespace viewer {

namespace {

void* const overlayFont = GLUT_BITMAP_8_BY_13;

// Texture row 0, the image's top row, runs along the upper edge; the corners
// run counter-clockwise as seen from the eye.
void drawImageRectangle(float aspect)
{
    const float halfWidth = imageHalfHeight * aspect;
    glBegin(GL_QUADS);
    glNormal3f(0.0F, 0.0F, 1.0F);
    glTexCoord2f(0.0F, 0.0F);
    glVertex3f(-halfWidth, imageHalfHeight, 0.0F);
    glTexCoord2f(0.0F, 1.0F);
    glVertex3f(-halfWidth, -imageHalfHeight, 0.0F);
    glTexCoord2f(1.0F, 1.0F);
    glVertex3f(halfWidth, -imageHalfHeight, 0.0F);
    glTexCoord2f(1.0F, 0.0F);
    glVertex3f(halfWidth, imageHalfHeight, 0.0F);
    glEnd();
}

} // namespace

void drawFrame(const ViewerState& state)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glPushMatrix();
    glTranslatef(-state.panX, -state.panY, -state.viewDistance);
    const float aspect = imageAspect(state.texWidth, state.texHeight);
    glDisable(GL_LIGHTING);
    glColor4f(1.0F, 1.0F, 1.0F, 1.0F);
    glBindTexture(GL_TEXTURE_2D, state.textureName);
    // Without an image the rectangle has no finite corners: nothing to draw.
    if (std::isfinite(aspect)) {
        drawImageRectangle(aspect);
    }
    glEnable(GL_LIGHTING);
    drawOverlay(state);
    glPopMatrix();
}

void drawOverlay(const ViewerState& state)
{
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0.0, static_cast<GLdouble>(state.windowWidth), 0.0, static_cast<GLdouble>(state.windowHeight));
    // The text lies at depth 0.5 of the picture's depth buffer: a picture
    // brought nearer than that would hide it.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    for (const OverlayLine& line : overlayLines(state)) {
        drawText(line.text.c_str(), line.x, line.y, overlayTextColour, overlayFont);
    }
    glPopAttrib();
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void drawText(const char* text, int x, int y, const std::array<float, 4>& colour, void* font)
{
    glPushAttrib(GL_LIGHTING_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor4fv(colour.data());
    glRasterPos2i(x, y);
    for (const char* c = text; *c != '\0'; ++c) {
        glutBitmapCharacter(font, static_cast<unsigned char>(*c));
    }
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glPopAttrib();
}

} // namespace viewer
