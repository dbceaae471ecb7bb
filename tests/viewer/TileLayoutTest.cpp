/*
 * Checks how a large texture is split into tiles and how those tiles are drawn as one picture.
 * Each tile has a core, the part it shows, and a stored rectangle, which adds a border taken from
 * the neighbours. The first test checks these rectangles in texels; the second turns the same kind
 * of layout into picture positions and texture coordinates and checks that they lead back to the
 * cores.
 */
#include "TileLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace viewer {
namespace {

TEST(TileLayout, CoresCoverTheTextureOnceAndBordersReachOneTexelIntoEachNeighbour)
{
    // The tile count is each side divided by the tile side, rounded up, and multiplied: 37x23 by 8
    // gives 5 * 3 = 15, and 9x9 gives 2 * 2 = 4.
    const struct {
        TextureSize size;
        int side;
        std::size_t tiles;
    } cases[] = {
        {{37, 23}, 8, 15}, {{8, 8}, 8, 1}, {{1, 100}, 8, 13}, {{16384, 2}, 1024, 16}, {{9, 9}, 8, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " in " << c.side);
        const std::vector<Tile> tiles = tileLayout(c.size, c.side);
        ASSERT_EQ(tiles.size(), c.tiles);
        // Counts how many cores contain each texel. A gap leaves a 0 and an overlap a 2, and both
        // lower the number of ones compared at the end.
        std::vector<int> covered(static_cast<std::size_t>(c.size.width * c.size.height));
        for (const Tile& tile : tiles) {
            const TexelRect& core = tile.core;
            const TexelRect& stored = tile.stored;
            EXPECT_LE(core.width, c.side);
            EXPECT_LE(core.height, c.side);
            for (int y = core.y; y < core.bottom(); ++y) {
                for (int x = core.x; x < core.right(); ++x) {
                    ++covered[static_cast<std::size_t>(y * c.size.width + x)];
                }
            }
            // The border exists only on sides with a neighbour. A core over columns 8 to 15 of a
            // wider texture is stored as columns 7 to 16, but a core at an outer edge stops there.
            EXPECT_EQ(stored.x, core.x == 0 ? 0 : core.x - 1);
            EXPECT_EQ(stored.y, core.y == 0 ? 0 : core.y - 1);
            EXPECT_EQ(stored.right(), core.right() == c.size.width ? core.right() : core.right() + 1);
            EXPECT_EQ(stored.bottom(), core.bottom() == c.size.height ? core.bottom() : core.bottom() + 1);
        }
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<long>(covered.size()));
    }
    EXPECT_TRUE(tileLayout({0, 0}, 8).empty());
}

TEST(TileLayout, ThePictureSharesEachSeamExactlyAndSamplesTheCoreAtTheSameTexelsAsOneTexture)
{
    const TextureSize size{37, 23};
    const std::vector<Tile> tiles = tileLayout(size, 8);
    std::vector<TextureName> names;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        // The names are plain distinct numbers, since they are only compared here and need no
        // OpenGL context. Starting at 1 avoids 0, which OpenGL reserves.
        names.push_back(static_cast<TextureName>(i + 1));
    }
    const Picture picture = pictureOf(tiles, size, names);
    ASSERT_EQ(picture.size(), tiles.size());
    for (std::size_t i = 0; i < picture.size(); ++i) {
        SCOPED_TRACE(i);
        const PictureTile& tile = picture[i];
        const Tile& layout = tiles[i];
        EXPECT_EQ(tile.name, names[i]);
        // A point at texel coordinate u of the whole texture lies at
        // u - stored.x in the tile: the same texel centres, the same mix.
        EXPECT_FLOAT_EQ(tile.sLeft * static_cast<float>(layout.stored.width),
                        static_cast<float>(layout.core.x - layout.stored.x));
        // For a core over columns 8 to 15 stored as 7 to 16, ten texels wide, sLeft is 0.1 and
        // sRight 0.9; times ten they give back 1 and 9.
        EXPECT_FLOAT_EQ(tile.sRight * static_cast<float>(layout.stored.width),
                        static_cast<float>(layout.core.right() - layout.stored.x));
        EXPECT_FLOAT_EQ(tile.tTop * static_cast<float>(layout.stored.height),
                        static_cast<float>(layout.core.y - layout.stored.y));
        EXPECT_FLOAT_EQ(tile.tBottom * static_cast<float>(layout.stored.height),
                        static_cast<float>(layout.core.bottom() - layout.stored.y));
        // The right neighbour starts exactly where this tile ends.
        if (i + 1 < picture.size() && layout.core.right() < size.width) {
            // The comparison is exact, because even a rounding difference between the two edges
            // could open a crack. It relies on tiles coming row by row; the last tile of a row is
            // skipped, as its successor starts the next row.
            EXPECT_EQ(picture[i + 1].left, tile.right);
            EXPECT_EQ(picture[i + 1].top, tile.top);
        }
    }
    EXPECT_EQ(picture.front().left, 0.0F);
    EXPECT_EQ(picture.front().top, 0.0F);
    EXPECT_EQ(picture.back().right, 1.0F);
    EXPECT_EQ(picture.back().bottom, 1.0F);
    EXPECT_TRUE(pictureOf(tiles, size, std::vector<TextureName>(3)).empty()) << "names must match the tiles";
}

} // namespace
} // namespace viewer
