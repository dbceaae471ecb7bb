// GL state that lasts across frames: set at start-up, on a resize and on D.
#pragma once

namespace viewer {

// Smooth shading, depth test, lighting with colour material, 2D texturing and
// the clear values.
void setRenderState();

// Whether the driver advertises textures of any size.
bool readNpotAdvertised();

// Viewport and perspective projection for a drawing area of the given size;
// leaves the model-view matrix current and reset.
void applyProjection(int width, int height);

// Filled (with depth test and face culling), wire-frame or point drawing.
void applyPolygonMode(int polygonModeIndex);

} // namespace viewer
