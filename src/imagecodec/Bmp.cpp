#include "imagecodec/Bmp.h"

#include "ErrorTexts.h"

#include <cstring>
#include <iostream>
#include <new>

namespace imagecodec {

Bmp::Buffer Bmp::allocateZeroed(std::size_t size)
{
    auto* memory = static_cast<unsigned char*>(std::calloc(size == 0 ? 1 : size, 1));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return Buffer(memory);
}

Bmp::Buffer Bmp::allocateUninitialized(std::size_t size)
{
    auto* memory = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return Buffer(memory);
}

Bmp::Buffer Bmp::duplicate(const Buffer& source, std::size_t size)
{
    if (!source) {
        return nullptr;
    }
    Buffer copy = allocateUninitialized(size);
    if (size > 0) {
        std::memcpy(copy.get(), source.get(), size);
    }
    return copy;
}

Bmp::Bmp() : errorText_(detail::kTextNoError) {}

Bmp::Bmp(const Bmp& other)
    : width_(other.width_),
      height_(other.height_),
      bitCount_(other.bitCount_),
      dataSize_(other.dataSize_),
      pixels_(duplicate(other.pixels_, static_cast<std::size_t>(other.dataSize_))),
      rgbPixels_(duplicate(other.rgbPixels_, static_cast<std::size_t>(other.dataSize_))),
      errorText_(other.errorText_)
{
}

Bmp& Bmp::operator=(const Bmp& other)
{
    if (this != &other) {
        pixels_.reset();
        rgbPixels_.reset();
        width_ = other.width_;
        height_ = other.height_;
        bitCount_ = other.bitCount_;
        dataSize_ = other.dataSize_;
        pixels_ = duplicate(other.pixels_, static_cast<std::size_t>(other.dataSize_));
        rgbPixels_ = duplicate(other.rgbPixels_, static_cast<std::size_t>(other.dataSize_));
        errorText_ = other.errorText_;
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
    errorText_ = detail::kTextNoError;
}

bool Bmp::fail(const char* text)
{
    reset();
    errorText_ = text;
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
