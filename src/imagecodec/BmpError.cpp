/*
 * Turns BmpError codes into fixed English sentences and ties them to the standard std::error_code
 * machinery. One switch holds the sentences, and both direct callers and the error category take
 * their text from it, so the two cannot differ. An error_code made here carries the enum's number
 * unchanged, and the category casts that number back when asked for its message.
 */
#include "imagecodec/BmpError.h"

#include <limits>
#include <type_traits>
#include <string>

namespace imagecodec {

namespace {

// Sits behind error_category's virtual functions, so callers reach it just through the reference
// that bmpErrorCategory() returns.
class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "imagecodec"; }
    std::string message(int value) const override
    {
        // An error_code can hold any int, so the range is checked before the cast. Without it a
        // number too big for the enum's underlying type would wrap: with an 8-bit type, 256 would
        // become 0 and be given the text of a different code.
        constexpr int kLargest = std::numeric_limits<std::underlying_type_t<BmpError>>::max();
        return value >= 0 && value <= kLargest ? errorText(static_cast<BmpError>(value)) : "Unknown error.";
    }
};

} // namespace

// Callers may match on these sentences, so they never change. No default:
// the compiler names any constant left without its sentence.
const char* errorText(BmpError error) noexcept
{
    switch (error) {
    case BmpError::none:
        return "No error.";
    case BmpError::noPath:
        return "File name is not defined (NULL pointer).";
    case BmpError::openFailed:
        return "Failed to open a BMP file to read.";
    case BmpError::readFailed:
        return "Failed to read the BMP file.";
    case BmpError::tooShort:
        return "File is too short for a BMP header.";
    case BmpError::badMagic:
        return "Magic ID is invalid.";
    case BmpError::unsupportedHeaderSize:
        return "Unsupported header size.";
    case BmpError::unsupportedFormat:
        return "Unsupported format.";
    case BmpError::unsupportedCompression:
        return "Unsupported compression mode.";
    case BmpError::invalidDimensions:
        return "Image dimensions are invalid.";
    case BmpError::topDownRle8:
        return "RLE8 images cannot be stored top row first.";
    case BmpError::tooLarge:
        return "Image is too large.";
    case BmpError::offsetBeyondEnd:
        return "Pixel data offset is beyond the end of the file.";
    case BmpError::dataTooShort:
        return "Image is far larger than its pixel data can fill.";
    case BmpError::invalidRows:
        return "Rows, stride or buffer size do not fit the image.";
    case BmpError::noFileName:
        return "File name is not specified (NULL pointer).";
    case BmpError::zeroSize:
        return "Zero width or height.";
    case BmpError::negativeSize:
        return "Negative width or height.";
    case BmpError::badBytesPerPixel:
        return "Bytes per pixel must be 1, 2, 3 or 4.";
    case BmpError::tooLargeForBmp:
        return "Image is too large for a BMP file.";
    case BmpError::pixelsTooSmall:
        return "Pixel buffer is smaller than the image.";
    case BmpError::outputOpenFailed:
        return "Failed to open an optput file.";  // misspelt on purpose: callers match on it
    case BmpError::writeFailed:
        return "Failed to write the BMP file.";
    case BmpError::badBitMasks:
        return "Bit masks overlap, are not contiguous or exceed the pixel.";
    case BmpError::embeddedPng:
        return "Image is embedded PNG data, for a PNG decoder.";
    case BmpError::embeddedJpeg:
        return "Image is embedded JPEG data, for a JPEG decoder.";
    case BmpError::huffman:
        return "Huffman-compressed images are not supported.";
    case BmpError::topDownCompressed:
        return "Compressed images cannot be stored top row first.";
    case BmpError::rgbaOnly:
        return "This image decodes only to RGBA pixels.";
    case BmpError::fileChanged:
        return "The file changed while it was being read.";
    }
    // Reached by a number that fits the underlying type but has no constant, which message() can
    // pass in.
    return "Unknown error.";
}

const std::error_category& bmpErrorCategory() noexcept
{
    // Categories compare by address, so every code must refer to this one object. A local static
    // is built on the first call, even when threads race, and so is ready for other static
    // initialisers too.
    static const Category category;
    return category;
}

std::error_code make_error_code(BmpError error) noexcept
{
    // The standard library finds this function by argument-dependent lookup, so it has to stay in
    // the namespace of BmpError.
    return {static_cast<int>(error), bmpErrorCategory()};
}

} // namespace imagecodec
