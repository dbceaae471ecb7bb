/*
 * Maps a bit count to the GL formats and byte size of an upload; the default case's 0 bytes per
 * pixel makes textureSizeFor return an empty size.
 */
#include "TextureFormat.h"

#include <GL/gl.h>

#include <type_traits>

// The header holds GL values in fixed-width types; a platform where these differ fails to build
// here.
static_assert(std::is_same_v<GLint, std::int32_t> && std::is_same_v<GLenum, std::uint32_t>);

namespace viewer {

TextureFormat textureFormatFor(int bitCount)
{
    switch (bitCount) {
    case 8:
        return {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1};
    case 16:
        // With this packed type GL_BGRA puts blue in the lowest five bits, and GL_RGB5 stores no
        // alpha, so the top bit has no effect.
        return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2};
    case 24:
        return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3};
    case 32:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    default:
        return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 0};
    }
}

} // namespace viewer
