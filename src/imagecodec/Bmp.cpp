#include "imagecodec/Bmp.h"

#include "imagecodec/BmpError.h"
#include "Pages.h"
#include "Storage.h"

#include <cstring>
#include <iostream>
#include <new>

namespace imagecodec {

namespace {

// From this size on, zeroed storage is mapped afresh: the kernel's zero pages
// cost nothing until written (and nothing at all where a file supplies no
// bytes), while a block the C heap reuses would have to be cleared by hand.
constexpr std::size_t kFreshZeroMinimum = std::size_t{1} << 20;
// Up to this size the C heap keeps freed blocks for reuse, with their pages
// already present, which is cheaper still; it hands larger ones back at once.
constexpr std::size_t kHeapReuseLimit = std::size_t{32} << 20;

// Under AddressSanitizer every buffer comes from the C heap, where the
// sanitizer guards its bounds and counts it against allocation limits.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBuffers = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargeBuffers = false;
#else
constexpr bool kMapLargeBuffers = true;
#endif
#else
constexpr bool kMapLargeBuffers = true;
#endif

unsigned char* allocateFromHeap(std::size_t size, bool zeroed)
{
    const std::size_t bytes = size == 0 ? 1 : size;
    auto* memory = static_cast<unsigned char*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

void detail::BufferRelease::operator()(unsigned char* p) const noexcept
{
    if (mappedBytes > 0) {
        detail::unmapPages(p, mappedBytes);
    } else {
        std::free(p);
    }
}

detail::Storage detail::allocateZeroed(std::size_t size)
{
    if (kMapLargeBuffers && size >= kFreshZeroMinimum) {
        return Storage(mapPages(size, false), BufferRelease{size});
    }
    return Storage(allocateFromHeap(size, true));
}

detail::Storage detail::allocateUninitialized(std::size_t size)
{
    if (kMapLargeBuffers && size > kHeapReuseLimit) {
        return Storage(mapPages(size, true), BufferRelease{size});
    }
    return Storage(allocateFromHeap(size, false));
}

namespace {

// A copy of `size` bytes of `source`, or nothing when there is none.
detail::Storage duplicate(const detail::Storage& source, std::size_t size)
{
    if (!source) {
        return nullptr;
    }
    detail::Storage copy = detail::allocateUninitialized(size);
    if (size > 0) {
        std::memcpy(copy.get(), source.get(), size);
    }
    return copy;
}

} // namespace

Bmp::Bmp() : errorText_(imagecodec::errorText(BmpError::none)) {}

Bmp::Bmp(const Bmp& other)
    : width_(other.width_),
      height_(other.height_),
      bitCount_(other.bitCount_),
      dataSize_(other.dataSize_),
      pixels_(duplicate(other.pixels_, static_cast<std::size_t>(other.dataSize_))),
      rgbPixels_(duplicate(other.rgbPixels_, static_cast<std::size_t>(other.dataSize_))),
      errorText_(other.errorText_),
      errorCode_(other.errorCode_),
      systemError_(other.systemError_),
      incomplete_(other.incomplete_)
{
}

Bmp& Bmp::operator=(const Bmp& other)
{
    if (this != &other) {
        // Every allocation happens in the copy, before this record changes.
        *this = Bmp(other);
    }
    return *this;
}

Bmp::Bmp(Bmp&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      bitCount_(other.bitCount_),
      dataSize_(other.dataSize_),
      pixels_(std::move(other.pixels_)),
      rgbPixels_(std::move(other.rgbPixels_)),
      errorText_(std::move(other.errorText_)),
      errorCode_(other.errorCode_),
      systemError_(other.systemError_),
      incomplete_(other.incomplete_)
{
    other.reset();
}

Bmp& Bmp::operator=(Bmp&& other) noexcept
{
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        bitCount_ = other.bitCount_;
        dataSize_ = other.dataSize_;
        pixels_ = std::move(other.pixels_);
        rgbPixels_ = std::move(other.rgbPixels_);
        errorText_.swap(other.errorText_);
        errorCode_ = other.errorCode_;
        systemError_ = other.systemError_;
        incomplete_ = other.incomplete_;
        other.reset();
    }
    return *this;
}

void Bmp::reset()
{
    width_ = 0;
    height_ = 0;
    bitCount_ = 0;
    dataSize_ = 0;
    pixels_.reset();
    rgbPixels_.reset();
    incomplete_ = false;
    setOutcome(BmpError::none);
}

bool Bmp::setOutcome(BmpError error, std::error_code systemError)
{
    // "No error." fits the small buffer every string has, so reset() never
    // allocates and the moves can be noexcept.
    errorText_ = imagecodec::errorText(error);
    errorCode_ = error;
    systemError_ = systemError;
    return error == BmpError::none;
}

bool Bmp::fail(BmpError error, std::error_code systemError)
{
    reset();
    setOutcome(error, systemError);
    return false;
}

void Bmp::report(std::ostream& out) const
{
    out << "===== Bmp =====\n"
        << "Width: " << width_ << " pixels\n"
        << "Height: " << height_ << " pixels\n"
        << "Bit Count: " << bitCount_ << " bits\n"
        << "Data Size: " << dataSize_ << " bytes\n"
        << std::endl;
}

void Bmp::report() const
{
    report(std::cout);
}

} // namespace imagecodec
