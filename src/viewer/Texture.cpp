/*
 * Creates, fills and deletes OpenGL 2D textures, and turns the driver's error flags into a return
 * value and a stored text. Creating and storing follow one sequence: drop stale errors, bind, set
 * the unpack state inside a pushed attribute group, transfer, restore, then read the first error.
 * A failure puts its text in refusal_, which a later success does not reset, so it belongs to the
 * last failed call. A successful create or store leaves its texture bound.
 */
#include "Texture.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <type_traits>

namespace viewer {

static_assert(std::is_same_v<GLuint, TextureName>);

namespace {

// Errors are kept until read: clear those of earlier calls, so that the
// check after a call sees only its own.
void clearErrors()
{
    // The limit of 16 ends the loop even when glGetError keeps reporting an error, as it can
    // without a current context.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// GL_NO_ERROR when the calls since clearErrors() were taken.
GLenum firstError()
{
    const GLenum error = glGetError();
    clearErrors();
    return error;
}

std::string describe(GLenum error)
{
    const auto* text = reinterpret_cast<const char*>(gluErrorString(error));
    // gluErrorString gives null for a code it does not know; the number then stands in for the
    // text.
    return text != nullptr ? text : "GL error " + std::to_string(error);
}

} // namespace

TextureName GlTextureStore::create(const TextureFormat& format, TextureSize size, const unsigned char* pixels)
{
    clearErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_MODULATE));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_LINEAR));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_LINEAR));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(GL_CLAMP_TO_EDGE));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(GL_CLAMP_TO_EDGE));
    // The rows are tightly packed, whatever their length in bytes.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // With GL's default alignment of 4, a row of three 24-bit pixels would be read as 12 bytes
    // instead of 9, and each following row would be skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, format.internalFormat, size.width, size.height, 0, format.format, format.type,
                 pixels);
    glPopClientAttrib();
    if (const GLenum error = firstError(); error != GL_NO_ERROR) {
        refusal_ = describe(error);
        // The name exists even though the driver refused the image, so it is released here.
        // glGenTextures does not hand out 0, which is free to mean failure.
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

bool GlTextureStore::store(TextureName name, const TextureFormat& format, const TexelRect& region,
                           const unsigned char* pixels, int rowPixels)
{
    clearErrors();
    glBindTexture(GL_TEXTURE_2D, name);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Lets the region be cut from a wider buffer: with 100 texels a row and rowPixels 256, GL
    // skips 156 pixels after each row. The pop below restores the previous value.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    glTexSubImage2D(GL_TEXTURE_2D, 0, region.x, region.y, region.width, region.height, format.format, format.type,
                    pixels);
    glPopClientAttrib();
    if (const GLenum error = firstError(); error != GL_NO_ERROR) {
        refusal_ = describe(error);
        return false;
    }
    return true;
}

void GlTextureStore::remove(TextureName name)
{
    glDeleteTextures(1, &name);
}

std::string GlTextureStore::refusal() const
{
    return refusal_;
}

int maxTextureSize()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

} // namespace viewer
