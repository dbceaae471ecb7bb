// The driver's textures as the upload sees them: created, filled and removed,
// every call saying whether the driver took it.
#pragma once

#include "Picture.h"
#include "TextureFit.h"
#include "TextureFormat.h"
#include "TileLayout.h"

#include <string>

namespace viewer {

class TextureStore {
public:
    virtual ~TextureStore() = default;

    // A texture of `size` with the viewer's filters, filled from `pixels`
    // (tightly packed rows) or, when it is null, storage only. 0 when the
    // driver refused it, with nothing left behind.
    virtual TextureName create(const TextureFormat& format, TextureSize size, const unsigned char* pixels) = 0;

    // Stores the texels of `region` of texture `name` from `pixels`, whose
    // rows are `rowPixels` pixels apart. False when the driver refused it.
    virtual bool store(TextureName name, const TextureFormat& format, const TexelRect& region,
                       const unsigned char* pixels, int rowPixels) = 0;

    virtual void remove(TextureName name) = 0;

    // The driver's reason for the last refusal, such as "out of memory".
    virtual std::string refusal() const = 0;
};

} // namespace viewer
