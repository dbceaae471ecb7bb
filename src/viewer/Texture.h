// The image texture.
#pragma once

#include "imagecodec/Bmp.h"

#include <GL/gl.h>

namespace viewer {

// Creates the texture, leaves it bound and fills level 0 from the record's
// `rgbPixels`, shrunk first when the image exceeds the driver's largest
// texture. An empty record gives an empty texture.
GLuint createImageTexture(const imagecodec::Bmp& bmp);

} // namespace viewer
