#include "UploadPlan.h"

#include <algorithm>

namespace viewer {

namespace {

int ceilDiv(std::int64_t value, std::int64_t divisor)
{
    return static_cast<int>((value + divisor - 1) / divisor);
}

// Texture rows per band, so that the image rows behind them stay near the
// budget; at least one row however long the rows are.
int bandRowsFor(std::int64_t imageRowBytes, int imageHeight, int textureHeight)
{
    const std::int64_t imageRows = std::max<std::int64_t>(1, bandBudgetBytes / std::max<std::int64_t>(1, imageRowBytes));
    const std::int64_t textureRows = imageRows * textureHeight / imageHeight;
    return static_cast<int>(std::clamp<std::int64_t>(textureRows, 1, textureHeight));
}

} // namespace

int previewStepFor(int width, int height, int longestSide)
{
    return std::max(1, ceilDiv(std::max(width, height), std::max(1, longestSide)));
}

UploadPlan planUpload(int width, int height, int bitCount, std::int64_t dataSize, int maxTextureSize)
{
    UploadPlan plan;
    plan.format = textureFormatFor(bitCount);
    plan.texture = textureSizeFor(width, height, plan.format.bytesPerPixel, dataSize, maxTextureSize);
    if (plan.texture.width == 0) {
        return plan;
    }
    const std::int64_t imageRowBytes = std::int64_t{width} * plan.format.bytesPerPixel;
    plan.bandTextureRows = bandRowsFor(imageRowBytes, height, plan.texture.height);
    if (imageRowBytes * height > previewThresholdBytes) {
        plan.previewStep = previewStepFor(width, height, std::min(previewLongestSide, maxTextureSize));
        plan.preview = {ceilDiv(width, plan.previewStep), ceilDiv(height, plan.previewStep)};
    }
    return plan;
}

Band bandAt(const UploadPlan& plan, int imageHeight, int firstTextureRow)
{
    const int textureHeight = plan.texture.height;
    if (firstTextureRow >= textureHeight || plan.bandTextureRows <= 0) {
        return {firstTextureRow, 0, imageHeight, 0};
    }
    const int textureRows = std::min(plan.bandTextureRows, textureHeight - firstTextureRow);
    // The image rows of the box filter's first and last texture row.
    const auto first = static_cast<int>(coveredCells(firstTextureRow, textureHeight, imageHeight).first);
    const auto last = static_cast<int>(coveredCells(firstTextureRow + textureRows - 1, textureHeight, imageHeight).last);
    return {firstTextureRow, textureRows, first, last - first};
}

int largestBandImageRows(const UploadPlan& plan, int imageHeight)
{
    int largest = 0;
    for (Band band = bandAt(plan, imageHeight, 0); band.textureRows > 0;
         band = bandAt(plan, imageHeight, band.firstTextureRow + band.textureRows)) {
        largest = std::max(largest, band.imageRows);
    }
    return largest;
}

} // namespace viewer
