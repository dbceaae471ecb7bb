/*
 * Checks which OpenGL upload format and pixel size go with each BMP bit count.
 */
#include "TextureFormat.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(TextureFormat, FollowsTheBitCount)
{
    // For 16 bits, the reversed packed type with GL_BGRA puts blue in the lowest five bits, as
    // X1R5G5B5 stores it. Bit count 0 still gets the 24-bit formats; its 0 bytes per pixel marks
    // it as unusable.
    const struct {
        int bitCount;
        TextureFormat expected;
    } cases[] = {
        {8, {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1}},
        {16, {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2}},
        {24, {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3}},
        {32, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4}},
        {0, {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitCount);
        const TextureFormat format = textureFormatFor(c.bitCount);
        EXPECT_EQ(format.internalFormat, c.expected.internalFormat);
        EXPECT_EQ(format.format, c.expected.format);
        EXPECT_EQ(format.type, c.expected.type);
        EXPECT_EQ(format.bytesPerPixel, c.expected.bytesPerPixel);
    }
}

} // namespace
} // namespace viewer
