// The image textures: creation with the viewer's filters, rows stored into
// them, and their release.
#pragma once

#include "TextureFit.h"
#include "TextureFormat.h"

#include <GL/gl.h>

namespace viewer {

// Creates a texture, leaves it bound and gives level 0 the size `size`,
// filled from `pixels` (tightly packed rows) or, when it is null, with
// storage only. A size of 0 by 0 gives an empty texture.
GLuint createTexture(const TextureFormat& format, TextureSize size, const unsigned char* pixels);

// Stores `rows` tightly packed rows of `width` pixels from `pixels` into
// level 0 of `name`, from row `firstRow` down; leaves `name` bound.
void storeTextureRows(GLuint name, const TextureFormat& format, int width, int firstRow, int rows,
                      const unsigned char* pixels);

void deleteTexture(GLuint name);

// The driver's largest texture side.
int maxTextureSize();

} // namespace viewer
