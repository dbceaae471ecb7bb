// How the store round-trip target reads an image's geometry from the first
// three bytes of its input, and the inverse, for writing seeds.
#pragma once

#include <cstdint>
#include <vector>

#include "FuzzInput.h"

namespace fuzzing {

struct StoreGeometry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerPixel = 0;
};

// Sides of -8 to 56 pixels: small enough for thousands of round trips a
// second, with a few values no store may accept.
constexpr std::int32_t kSideBias = 8;
// 0 to 5 bytes per pixel: every depth store writes and one on either side.
constexpr std::int32_t kDepthChoices = 6;

inline StoreGeometry takeStoreGeometry(FuzzInput& input)
{
    StoreGeometry geometry;
    geometry.width = (input.takeByte() & 63) - kSideBias;
    geometry.height = (input.takeByte() & 63) - kSideBias;
    geometry.bytesPerPixel = input.takeByte() % kDepthChoices;
    return geometry;
}

inline std::vector<unsigned char> encodeStoreGeometry(const StoreGeometry& geometry)
{
    return {static_cast<unsigned char>(geometry.width + kSideBias),
            static_cast<unsigned char>(geometry.height + kSideBias),
            static_cast<unsigned char>(geometry.bytesPerPixel)};
}

} // namespace fuzzing
