// The driver's textures: created with the viewer's filters, filled and
// removed, each call checked with the driver's error.
#pragma once

#include "TextureStore.h"

#include <string>

namespace viewer {

class GlTextureStore final : public TextureStore {
public:
    TextureName create(const TextureFormat& format, TextureSize size, const unsigned char* pixels) override;
    bool store(TextureName name, const TextureFormat& format, const TexelRect& region, const unsigned char* pixels,
               int rowPixels) override;
    void remove(TextureName name) override;
    std::string refusal() const override;

private:
    std::string refusal_;
};

// The driver's largest texture side.
int maxTextureSize();

} // namespace viewer
