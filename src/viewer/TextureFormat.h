// The GL formats in which an image's `rgbPixels` are handed to the texture.
// The values are GL's own; only the translation unit that chooses them sees
// the GL header.
#pragma once

#include <cstdint>

namespace viewer {

struct TextureFormat {
    std::int32_t internalFormat;  // a GLint
    std::uint32_t format;         // a GLenum
    std::uint32_t type;           // a GLenum
    int bytesPerPixel;            // 0: there are no pixels to upload

    bool operator==(const TextureFormat&) const = default;
};

// 8-bit indices show as grey levels, 16-bit X1R5G5B5 words as colours; any
// other bit count, such as the 0 of a failed load, gives an empty texture.
TextureFormat textureFormatFor(int bitCount);

} // namespace viewer
