// How an image reaches its texture: all at once before the first frame when
// that is quick, or a reduced picture first and then the full texture band by
// band, between events, when the full upload would hold up the first frame.
#pragma once

#include "TextureFit.h"
#include "TextureFormat.h"

#include <cstddef>
#include <cstdint>

namespace viewer {

// Images of more decoded bytes than this show a reduced picture first: the
// driver takes about a frame (16 ms) to store this much.
inline constexpr std::int64_t previewThresholdBytes = std::int64_t{8} << 20;
// Decoded image bytes per band: decoding and storing one takes a few
// milliseconds, so input is answered between bands.
inline constexpr std::int64_t bandBudgetBytes = std::int64_t{4} << 20;
// Longest side of the reduced picture; the window shows about 400 pixels.
inline constexpr int previewLongestSide = 512;
// Decoded bytes of the first band, before the reading speed is known: small
// enough for slow storage to answer within a step.
inline constexpr std::int64_t firstBandBytes = std::int64_t{16} << 10;
// Texels a side of the full texture's tiles: the driver allocates one (4 MiB
// at most) in a few milliseconds, where the whole texture of a large image
// takes a quarter of a second or more.
inline constexpr int tileCoreSide = 1024;

// The sizes above, apart so that tests can make them small.
struct UploadLimits {
    std::int64_t previewAboveBytes = previewThresholdBytes;
    std::int64_t bandBytes = bandBudgetBytes;
    std::int64_t firstBandBytes = viewer::firstBandBytes;
    int previewSide = previewLongestSide;
    int tileSide = tileCoreSide;
};

struct UploadPlan {
    TextureFormat format;
    TextureSize texture;       // of the full texture; 0 by 0 when there are no pixels
    int previewStep = 0;       // every k-th row and column for the reduced picture; 0: none
    TextureSize preview;       // of the reduced picture's texture
    int bandTextureRows = 0;   // texture rows that one band fills at most
    int firstBandTextureRows = 0;  // and the first band
    // Texture columns of one band's piece: the whole width, unless the image
    // rows behind one texture row exceed the budget; then a band is read
    // and stored in pieces of that many columns.
    int pieceTextureColumns = 0;
    int firstPieceTextureColumns = 0;
    int tileSide = tileCoreSide;   // of the full texture's tiles
};

// The plan for an image of `width` × `height` pixels of `bitCount` bits whose
// decoder delivers `dataSize` bytes, on a driver whose textures are at most
// `maxTextureSize` pixels a side.
UploadPlan planUpload(int width, int height, int bitCount, std::int64_t dataSize, int maxTextureSize,
                      const UploadLimits& limits = {});

// The smallest step k for which the image sampled every k pixels has no side
// longer than `longestSide`.
int previewStepFor(int width, int height, int longestSide);

// One band: texture rows [firstTextureRow, firstTextureRow + textureRows) and
// the image rows they are made from, all of them and no others.
struct Band {
    int firstTextureRow = 0;
    int textureRows = 0;
    int firstImageRow = 0;
    int imageRows = 0;

    bool operator==(const Band&) const = default;
};

// The band of `textureRows` texture rows (fewer at the bottom) that starts at
// texture row `firstTextureRow` of an image `imageHeight` rows high; empty at
// or past the texture's last row.
Band bandAt(const UploadPlan& plan, int imageHeight, int firstTextureRow, int textureRows);
// The same with the plan's largest band.
Band bandAt(const UploadPlan& plan, int imageHeight, int firstTextureRow);

// Columns [firstTextureColumn, firstTextureColumn + textureColumns) of the
// texture (fewer at the right edge) and the image columns they are made
// from, all of them and no others.
struct Columns {
    int firstTextureColumn = 0;
    int textureColumns = 0;
    int firstImageColumn = 0;
    int imageColumns = 0;

    bool operator==(const Columns&) const = default;
};

Columns columnsAt(const UploadPlan& plan, int imageWidth, int firstTextureColumn, int textureColumns);

// The most image columns that any piece of at most the plan's widest piece
// needs, wherever it starts.
int largestPieceImageColumns(const UploadPlan& plan, int imageWidth);

// The most image rows that any band of at most the plan's largest band
// needs, wherever it starts, to size the one band buffer.
int largestBandImageRows(const UploadPlan& plan, int imageHeight);

} // namespace viewer
