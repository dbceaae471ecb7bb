/*
 * Cuts a texture size into a grid of tiles and describes them as parts of one picture. tileLayout
 * decides which texels each tile draws and which it stores, and pictureOf turns those rectangles
 * into fractions: positions relative to the whole texture, texture coordinates relative to the
 * tile's own stored area. Names are matched to tiles by index, so they must keep tileLayout's
 * order.
 */
#include "TileLayout.h"

#include <algorithm>
#include <cstddef>

namespace viewer {

std::vector<Tile> tileLayout(TextureSize size, int coreSide)
{
    std::vector<Tile> tiles;
    // A side of 0 would keep the loops from advancing.
    const int side = std::max(1, coreSide);
    for (int y = 0; y < size.height; y += side) {
        for (int x = 0; x < size.width; x += side) {
            // For a width of 2500 and a side of 1024 the cores start at 0, 1024 and 2048, the last
            // 452 wide. The middle tile stores 1026 columns from 1023, the last 453 from 2047.
            const TexelRect core{x, y, std::min(side, size.width - x), std::min(side, size.height - y)};
            const int left = x > 0 ? 1 : 0;
            const int top = y > 0 ? 1 : 0;
            const int right = core.right() < size.width ? 1 : 0;
            const int bottom = core.bottom() < size.height ? 1 : 0;
            tiles.push_back({core, {x - left, y - top, core.width + left + right, core.height + top + bottom}});
        }
    }
    return tiles;
}

Picture pictureOf(std::span<const Tile> tiles, TextureSize size, std::span<const TextureName> names)
{
    Picture picture;
    // A mismatch gives an empty picture rather than tiles with wrong textures.
    if (tiles.size() != names.size()) {
        return picture;
    }
    const auto fraction = [](int part, int whole) { return static_cast<float>(part) / static_cast<float>(whole); };
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const TexelRect& core = tiles[i].core;
        const TexelRect& stored = tiles[i].stored;
        // A middle tile storing 1026 columns for a core of 1024 gets sLeft 1/1026 and sRight
        // 1025/1026, so the borrowed texels serve filtering without being drawn.
        picture.push_back({
            .name = names[i],
            .left = fraction(core.x, size.width),
            .top = fraction(core.y, size.height),
            .right = fraction(core.right(), size.width),
            .bottom = fraction(core.bottom(), size.height),
            .sLeft = fraction(core.x - stored.x, stored.width),
            .tTop = fraction(core.y - stored.y, stored.height),
            .sRight = fraction(core.right() - stored.x, stored.width),
            .tBottom = fraction(core.bottom() - stored.y, stored.height),
        });
    }
    return picture;
}

Picture singleTexturePicture(TextureName name)
{
    return {PictureTile{.name = name}};
}

} // namespace viewer
