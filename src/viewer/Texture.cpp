#include "Texture.h"

#include "TextureFit.h"
#include "TextureFormat.h"

#include <cstddef>
#include <vector>

namespace viewer {

GLuint createImageTexture(const imagecodec::Bmp& bmp)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_MODULATE));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_LINEAR));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_LINEAR));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(GL_CLAMP_TO_EDGE));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(GL_CLAMP_TO_EDGE));

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const TextureFormat format = textureFormatFor(bmp.bitCount());
    const TextureSize size =
        textureSizeFor(bmp.width(), bmp.height(), format.bytesPerPixel, bmp.dataSize(), maxSize);

    const unsigned char* pixels = size.width > 0 ? bmp.rgbPixels() : nullptr;
    std::vector<unsigned char> scaled;
    if (size != TextureSize{bmp.width(), bmp.height()} && pixels != nullptr) {
        scaled = downscalePixels({pixels, static_cast<std::size_t>(bmp.dataSize())}, bmp.width(), bmp.height(),
                                 bmp.bitCount(), size);
        pixels = scaled.data();
    }

    // The rows are tightly packed, whatever their length in bytes.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, format.internalFormat, size.width, size.height, 0, format.format, format.type,
                 pixels);
    glPopClientAttrib();
    return name;
}

} // namespace viewer
