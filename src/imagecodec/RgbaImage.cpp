/*
 * Decodes a whole image, from a path or from memory, into 8-bit RGBA rows. The two loads differ
 * only in how they open the decoder, so each hands that step to loadWith, which does the rest.
 */
#include "imagecodec/RgbaImage.h"

#include "imagecodec/BmpDecoder.h"

#include <utility>

namespace imagecodec {

template <class Open>
bool RgbaImage::loadWith(Open open)
{
    BmpDecoder decoder;
    if (!open(decoder)) {
        *this = RgbaImage();
        // Must follow the reset, which would overwrite the code.
        errorCode_ = decoder.errorCode();
        return false;
    }
    const DecodeOptions options{PixelOrder::redFirst, 1, PixelFormat::rgba8};
    const std::size_t rowBytes = decoder.rowBytes(1, PixelFormat::rgba8);
    // A local buffer, so the members take the new image only after every row has decoded.
    decltype(pixels_) pixels(rowBytes * static_cast<std::size_t>(decoder.height()));
    if (!decoder.decodeRows(0, decoder.height(), pixels.data(), pixels.size(), rowBytes, options)) {
        *this = RgbaImage();
        errorCode_ = decoder.errorCode();
        return false;
    }
    width_ = decoder.width();
    height_ = decoder.height();
    pixels_ = std::move(pixels);
    errorCode_ = BmpError::none;
    return true;
}

bool RgbaImage::load(const char* path)
{
    return loadWith([&](BmpDecoder& decoder) { return decoder.open(path, Variants::all); });
}

bool RgbaImage::loadFromMemory(const unsigned char* data, std::size_t size)
{
    return loadWith([&](BmpDecoder& decoder) { return decoder.open(data, size, Variants::all); });
}

} // namespace imagecodec
