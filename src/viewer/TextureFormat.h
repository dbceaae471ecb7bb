// The GL formats in which an image's `rgbPixels` are handed to the texture.
#pragma once

#include <GL/gl.h>

namespace viewer {

struct TextureFormat {
    GLint internalFormat;
    GLenum format;
    GLenum type;
    int bytesPerPixel;  // 0: there are no pixels to upload
};

// 8-bit indices show as grey levels, 16-bit X1R5G5B5 words as colours; any
// other bit count, such as the 0 of a failed load, gives an empty texture.
TextureFormat textureFormatFor(int bitCount);

} // namespace viewer
