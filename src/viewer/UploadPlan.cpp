/*
 * Divides an image's upload into bands of texture rows, and into column pieces when whole rows are
 * too long, so that each step handles a bounded amount of image data. planUpload fixes the
 * formats, sizes, band limits and optional preview once. bandAt and columnsAt then turn a texture
 * position into the image rows and columns to read, using the same coveredCells as the box filter
 * so that both agree. The two largest functions bound what such a request can need, for sizing
 * buffers.
 */
#include "UploadPlan.h"

#include <algorithm>

namespace viewer {

namespace {

// Rounds up for values from 0 and divisors from 1: 7 / 2 becomes (7 + 1) / 2 = 4.
int ceilDiv(std::int64_t value, std::int64_t divisor)
{
    return static_cast<int>((value + divisor - 1) / divisor);
}

// Texture rows per band, so that the image rows behind them stay near the
// budget; at least one row however long the rows are.
int bandRowsFor(std::int64_t budget, std::int64_t imageRowBytes, int imageHeight, int textureHeight)
{
    // With a 4 MiB budget and rows of 30000 bytes, 139 image rows fit; a 10000-row image in an
    // 8192-row texture then gets 139 × 8192 / 10000 = 113 texture rows.
    const std::int64_t imageRows = std::max<std::int64_t>(1, budget / std::max<std::int64_t>(1, imageRowBytes));
    const std::int64_t textureRows = imageRows * textureHeight / imageHeight;
    return static_cast<int>(std::clamp<std::int64_t>(textureRows, 1, textureHeight));
}

} // namespace

int previewStepFor(int width, int height, int longestSide)
{
    // For a longest side of 5000 and a limit of 512 the step is 10, giving 500 samples; a step of
    // 9 would give 556.
    return std::max(1, ceilDiv(std::max(width, height), std::max(1, longestSide)));
}

UploadPlan planUpload(int width, int height, int bitCount, std::int64_t dataSize, int maxTextureSize,
                      const UploadLimits& limits)
{
    UploadPlan plan;
    plan.tileSide = std::max(1, limits.tileSide);
    plan.format = textureFormatFor(bitCount);
    plan.texture = textureSizeFor(width, height, plan.format.bytesPerPixel, dataSize, maxTextureSize);
    // Must come before the divisions by the texture's sides below. The band, piece and preview
    // fields keep their defaults of 0.
    if (plan.texture.width == 0) {
        return plan;
    }
    const std::int64_t imageRowBytes = std::int64_t{width} * plan.format.bytesPerPixel;
    plan.bandTextureRows = bandRowsFor(limits.bandBytes, imageRowBytes, height, plan.texture.height);
    // Capped at the regular band, so a buffer sized by largestBandImageRows also holds the first
    // one.
    plan.firstBandTextureRows = std::min(plan.bandTextureRows,
                                         bandRowsFor(limits.firstBandBytes, imageRowBytes, height, plan.texture.height));
    // At most this many image rows and columns lie behind one texture row
    // and one texture column.
    const std::int64_t rowsPerTextureRow = std::int64_t{height} / plan.texture.height + 1;
    const std::int64_t columnBytes = (std::int64_t{width} / plan.texture.width + 1) * plan.format.bytesPerPixel;
    // The widest run of texture columns whose image pixels, over the rows behind one texture row,
    // fit the budget. Take a 24-bit image 1000000 pixels wide, a texture 16384 wide and unreduced
    // height: two rows count as 6000000 bytes, above 4 MiB, so the piece is 4194304 / (2 × 62 × 3)
    // = 11275 columns.
    const auto piece = [&](std::int64_t budget) {
        if (rowsPerTextureRow * imageRowBytes <= budget) {
            return plan.texture.width;
        }
        return static_cast<int>(std::clamp<std::int64_t>(budget / (rowsPerTextureRow * columnBytes), 1,
                                                          plan.texture.width));
    };
    plan.pieceTextureColumns = piece(limits.bandBytes);
    // While whole rows fit the regular budget, the first band is made smaller by its row count
    // alone and keeps the full width.
    plan.firstPieceTextureColumns = plan.pieceTextureColumns;
    if (plan.pieceTextureColumns < plan.texture.width) {
        // Too wide for whole rows: one texture row a band, in pieces.
        plan.bandTextureRows = 1;
        plan.firstBandTextureRows = 1;
        plan.firstPieceTextureColumns = std::min(plan.pieceTextureColumns, piece(limits.firstBandBytes));
    }
    if (imageRowBytes * height > limits.previewAboveBytes) {
        plan.previewStep = previewStepFor(width, height, std::min(limits.previewSide, maxTextureSize));
        // Sampling starts at pixel 0, so the count rounds up: width 10 with step 3 takes columns
        // 0, 3, 6 and 9.
        plan.preview = {ceilDiv(width, plan.previewStep), ceilDiv(height, plan.previewStep)};
    }
    return plan;
}

Band bandAt(const UploadPlan& plan, int imageHeight, int firstTextureRow)
{
    return bandAt(plan, imageHeight, firstTextureRow, plan.bandTextureRows);
}

Band bandAt(const UploadPlan& plan, int imageHeight, int firstTextureRow, int rows)
{
    const int textureHeight = plan.texture.height;
    // The empty band starts at imageHeight, just past the last image row.
    if (firstTextureRow >= textureHeight || rows <= 0) {
        return {firstTextureRow, 0, imageHeight, 0};
    }
    const int textureRows = std::min(rows, textureHeight - firstTextureRow);
    // The image rows of the box filter's first and last texture row.
    const auto first = static_cast<int>(coveredCells(firstTextureRow, textureHeight, imageHeight).first);
    // Taken from the last texture row after trimming. For 3 texture rows over 10 image rows,
    // asking for 5 rows from row 1 gives 2 texture rows and image rows [3, 10).
    const auto last = static_cast<int>(coveredCells(firstTextureRow + textureRows - 1, textureHeight, imageHeight).last);
    return {firstTextureRow, textureRows, first, last - first};
}

// The counterpart of bandAt for columns; a run past the right edge is trimmed before the image
// columns are looked up.
Columns columnsAt(const UploadPlan& plan, int imageWidth, int firstTextureColumn, int textureColumns)
{
    const int textureWidth = plan.texture.width;
    if (firstTextureColumn >= textureWidth || textureColumns <= 0) {
        return {firstTextureColumn, 0, imageWidth, 0};
    }
    const int columns = std::min(textureColumns, textureWidth - firstTextureColumn);
    const auto first = static_cast<int>(coveredCells(firstTextureColumn, textureWidth, imageWidth).first);
    const auto last = static_cast<int>(coveredCells(firstTextureColumn + columns - 1, textureWidth, imageWidth).last);
    return {firstTextureColumn, columns, first, last - first};
}

int largestPieceImageColumns(const UploadPlan& plan, int imageWidth)
{
    if (plan.texture.width <= 0) {
        return 0;
    }
    // Without reduction each texture column has exactly one image column, so no rounding allowance
    // is needed.
    if (plan.texture.width == imageWidth) {
        return plan.pieceTextureColumns;
    }
    // The extra column covers rounding at the ends: 2 of 3 texture columns over 10 image columns
    // give 6 + 1 = 7, which columns 1 and 2 do need.
    const std::int64_t bound = std::int64_t{plan.pieceTextureColumns} * imageWidth / plan.texture.width + 1;
    return static_cast<int>(std::min<std::int64_t>(bound, imageWidth));
}

int largestBandImageRows(const UploadPlan& plan, int imageHeight)
{
    if (plan.texture.height <= 0) {
        return 0;
    }
    if (plan.texture.height == imageHeight) {
        return plan.bandTextureRows;
    }
    // Rows [a, a + t) of the texture cover floor((a + t) h / T) - floor(a h / T)
    // image rows, never more than floor(t h / T) + 1.
    const std::int64_t bound = std::int64_t{plan.bandTextureRows} * imageHeight / plan.texture.height + 1;
    // The allowance could exceed the image when a band covers the whole texture, hence the cap.
    return static_cast<int>(std::min<std::int64_t>(bound, imageHeight));
}

} // namespace viewer
