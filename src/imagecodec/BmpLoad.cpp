// Bmp::load and Bmp::loadFromMemory: a byte source under the decoder's steps,
// which fill both buffers in one pass. Buffers are obtained before the record
// changes, so an allocation failure leaves it empty.
#include "imagecodec/Bmp.h"

#include "ByteSource.h"
#include "ImageDecode.h"
#include "InputFile.h"
#include "Storage.h"
#include "imagecodec/BmpError.h"

namespace imagecodec {

bool Bmp::load(const char* path)
{
    reset();
    if (path == nullptr) {
        return fail(BmpError::noPath);
    }
    detail::InputFile file;
    if (!file.open(path)) {
        return fail(BmpError::openFailed, file.openError());
    }
    return loadFrom(file);
}

bool Bmp::loadFromMemory(const unsigned char* data, std::size_t size)
{
    reset();
    // No bytes are no bytes, wherever they are not.
    if (data == nullptr && size != 0) {
        return fail(BmpError::noPath);
    }
    detail::MemorySource memory(data, size);
    return loadFrom(memory);
}

bool Bmp::loadFrom(detail::ByteSource& source)
{
    detail::ImageLayout layout;
    if (const BmpError error = detail::readLayout(source, layout); error != BmpError::none) {
        return fail(error, error == BmpError::readFailed ? source.readError() : std::error_code{});
    }
    // RLE8 codes may skip any pixel, and a short file leaves rows out: then
    // fresh zero pages stand for what is missing, at no cost until touched.
    const bool zeroed = detail::needsZeroedBuffers(layout);
    const auto size = static_cast<std::size_t>(layout.dataSize);
    Buffer pixels = zeroed ? detail::allocateZeroed(size) : detail::allocateUninitialized(size);
    Buffer rgbPixels = zeroed ? detail::allocateZeroed(size) : detail::allocateUninitialized(size);
    bool incomplete = false;
    if (const BmpError error = detail::decodeImage(source, layout, pixels.get(), rgbPixels.get(), zeroed, incomplete);
        error != BmpError::none) {
        return fail(error, source.readError());
    }
    width_ = static_cast<std::int32_t>(layout.width);
    height_ = static_cast<std::int32_t>(layout.height);
    bitCount_ = layout.bitCount;
    dataSize_ = static_cast<std::int32_t>(layout.dataSize);
    pixels_ = std::move(pixels);
    rgbPixels_ = std::move(rgbPixels);
    incomplete_ = incomplete;
    return true;
}

} // namespace imagecodec
