// What the image rectangle shows: one texture, or several textures drawn side
// by side as one picture.
#pragma once

#include <cstdint>
#include <vector>

namespace viewer {

using TextureName = std::uint32_t;  // a GLuint; 0 names no texture

struct PictureTile {
    TextureName name = 0;
    // The part of the rectangle it covers, fractions of its width and height
    // from the upper-left corner.
    float left = 0.0F;
    float top = 0.0F;
    float right = 1.0F;
    float bottom = 1.0F;
    // Texture coordinates at those edges.
    float sLeft = 0.0F;
    float tTop = 0.0F;
    float sRight = 1.0F;
    float tBottom = 1.0F;

    bool operator==(const PictureTile&) const = default;
};

using Picture = std::vector<PictureTile>;

} // namespace viewer
