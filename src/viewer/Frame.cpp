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

// A point of the rectangle, at fractions of its width and height from its
// upper-left corner, with its texture coordinates.
struct Corner {
    float s;
    float t;
    float x;
    float y;
};

class Rectangle {
public:
    explicit Rectangle(float aspect) : halfWidth_(imageHalfHeight * aspect) {}

    Corner at(const PictureTile& tile, bool right, bool bottom) const
    {
        const float fx = right ? tile.right : tile.left;
        const float fy = bottom ? tile.bottom : tile.top;
        return {right ? tile.sRight : tile.sLeft, bottom ? tile.tBottom : tile.tTop,
                -halfWidth_ + 2.0F * halfWidth_ * fx, imageHalfHeight - 2.0F * imageHalfHeight * fy};
    }

private:
    float halfWidth_;
};

void emit(const Corner& corner)
{
    glTexCoord2f(corner.s, corner.t);
    glVertex3f(corner.x, corner.y, 0.0F);
}

// Texture row 0, the image's top row, runs along the upper edge; the corners
// run counter-clockwise as seen from the eye.
void drawTile(const Rectangle& rectangle, const PictureTile& tile)
{
    glBindTexture(GL_TEXTURE_2D, tile.name);
    glBegin(GL_QUADS);
    glNormal3f(0.0F, 0.0F, 1.0F);
    emit(rectangle.at(tile, false, false));
    emit(rectangle.at(tile, false, true));
    emit(rectangle.at(tile, true, true));
    emit(rectangle.at(tile, true, false));
    glEnd();
}

// In wire-frame and point drawing a picture of several tiles shows what one
// rectangle would: its outline, or its four corners, not the seams.
void drawOutline(const Rectangle& rectangle, const PictureTile& tile, bool points)
{
    const bool atLeft = tile.left == 0.0F;
    const bool atRight = tile.right == 1.0F;
    const bool atTop = tile.top == 0.0F;
    const bool atBottom = tile.bottom == 1.0F;
    glBindTexture(GL_TEXTURE_2D, tile.name);
    glBegin(points ? GL_POINTS : GL_LINES);
    glNormal3f(0.0F, 0.0F, 1.0F);
    const struct {
        bool onEdge;
        bool fromRight, fromBottom, toRight, toBottom;
    } edges[] = {
        {atLeft, false, false, false, true},
        {atBottom, false, true, true, true},
        {atRight, true, true, true, false},
        {atTop, true, false, false, false},
    };
    for (const auto& edge : edges) {
        if (!edge.onEdge) {
            continue;
        }
        if (points) {
            // A corner is where this edge and the one before it meet.
            const bool corner = (edge.fromRight ? atRight : atLeft) && (edge.fromBottom ? atBottom : atTop);
            if (corner) {
                emit(rectangle.at(tile, edge.fromRight, edge.fromBottom));
            }
            continue;
        }
        emit(rectangle.at(tile, edge.fromRight, edge.fromBottom));
        emit(rectangle.at(tile, edge.toRight, edge.toBottom));
    }
    glEnd();
}

void drawPicture(const Picture& picture, float aspect, int polygonModeIndex)
{
    const Rectangle rectangle(aspect);
    // One texture is one quadrilateral in every mode, drawn as the polygon
    // mode says.
    if (polygonModeIndex == 0 || picture.size() == 1) {
        for (const PictureTile& tile : picture) {
            drawTile(rectangle, tile);
        }
        return;
    }
    for (const PictureTile& tile : picture) {
        drawOutline(rectangle, tile, polygonModeIndex == 2);
    }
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
    // Without an image the rectangle has no finite corners: nothing to draw.
    if (std::isfinite(aspect)) {
        drawPicture(state.picture, aspect, state.polygonModeIndex);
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
