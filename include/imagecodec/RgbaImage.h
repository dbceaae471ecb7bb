// A decoded picture as straight RGBA, 8 bits a channel, for callers who want
// every pixel in one call: any BMP variant BmpDecoder opens with
// Variants::all, palettes applied and masks scaled.
//
//     imagecodec::RgbaImage image;
//     if (!image.load("picture.bmp")) { /* image.errorText() */ }
//     upload(image.width(), image.height(), image.pixels());
#pragma once

#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace imagecodec {

namespace detail {

// Leaves new elements uninitialised, for buffers the decoder fills whole.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>& /*other*/) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

} // namespace detail

class RgbaImage {
public:
    // Reads the file at `path`. On failure the image is empty (0 x 0, no
    // pixels) and errorCode() says why, with BmpDecoder's codes and texts.
    // Gives the strong guarantee: on an exception (std::bad_alloc) the image
    // is as it was.
    bool load(const char* path);
    // The same for the `size` bytes at `data`; a null `data` gives BmpError::noPath.
    bool loadFromMemory(const unsigned char* data, std::size_t size);

    std::int32_t width() const noexcept { return width_; }
    std::int32_t height() const noexcept { return height_; }
    // width x height pixels of red, green, blue and alpha, top row first,
    // rows packed; null when empty. Pixels an RLE stream skips and pixels
    // past the end of a cut-off file are transparent black (alpha 0); files
    // without alpha are opaque.
    const unsigned char* pixels() const noexcept { return pixels_.empty() ? nullptr : pixels_.data(); }
    // Bytes at pixels(): width x height x 4.
    std::size_t size() const noexcept { return pixels_.size(); }

    // The outcome of the last load: BmpError::none after success.
    BmpError errorCode() const noexcept { return errorCode_; }
    const char* errorText() const noexcept { return imagecodec::errorText(errorCode_); }

private:
    template <class Open>
    bool loadWith(Open open);

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    // Every byte is written by the decode, so none is cleared first.
    std::vector<unsigned char, detail::UninitializedAllocator<unsigned char>> pixels_;
    BmpError errorCode_ = BmpError::none;
};

} // namespace imagecodec
