// A texture too large to allocate in one short step, cut into tiles that are
// drawn as one picture.
#pragma once

#include "Picture.h"
#include "TextureFit.h"

#include <span>
#include <vector>

namespace viewer {

struct TexelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool operator==(const TexelRect&) const = default;
};

struct Tile {
    TexelRect core;    // the texels of the whole texture that this tile draws
    TexelRect stored;  // the core and one texel more towards each neighbour
};

// Tiles of at most `coreSide` × `coreSide` texels covering a texture of
// `size`, row by row from the top. The extra texel on each inner side holds
// the neighbour's edge, so that linear filtering at a seam mixes the same
// texels as in one texture, and the tiles draw without a seam. No tiles for
// an empty size; `coreSide` at least 1.
std::vector<Tile> tileLayout(TextureSize size, int coreSide);

// The tiles of a texture of `size` as a picture, tile i from `names[i]`; the
// texture coordinates cover each tile's core. Sizes must match.
Picture pictureOf(std::span<const Tile> tiles, TextureSize size, std::span<const TextureName> names);

// One texture showing all of itself.
Picture singleTexturePicture(TextureName name);

} // namespace viewer
