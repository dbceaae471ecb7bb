// Why a codec operation failed: one constant per fixed sentence, so that
// callers compare codes instead of matching texts.
#pragma once

#include <cstdint>
#include <system_error>
#include <type_traits>

namespace imagecodec {

enum class BmpError : std::uint8_t {
    none = 0,                    // "No error."
    // Reading.
    noPath,                      // "File name is not defined (NULL pointer)."
    openFailed,                  // "Failed to open a BMP file to read."
    readFailed,                  // "Failed to read the BMP file."
    tooShort,                    // "File is too short for a BMP header."
    badMagic,                    // "Magic ID is invalid."
    unsupportedHeaderSize,       // "Unsupported header size."
    unsupportedFormat,           // "Unsupported format."
    unsupportedCompression,      // "Unsupported compression mode."
    invalidDimensions,           // "Image dimensions are invalid."
    topDownRle8,                 // "RLE8 images cannot be stored top row first."
    tooLarge,                    // "Image is too large."
    offsetBeyondEnd,             // "Pixel data offset is beyond the end of the file."
    dataTooShort,                // "Image is far larger than its pixel data can fill."
    // Streaming decoding.
    invalidRows,                 // "Rows, stride or buffer size do not fit the image."
    // Writing.
    noFileName,                  // "File name is not specified (NULL pointer)."
    zeroSize,                    // "Zero width or height."
    negativeSize,                // "Negative width or height."
    badBytesPerPixel,            // "Bytes per pixel must be 1, 2, 3 or 4."
    tooLargeForBmp,              // "Image is too large for a BMP file."
    pixelsTooSmall,              // "Pixel buffer is smaller than the image."
    outputOpenFailed,            // "Failed to open an optput file." (spelled so on purpose)
    writeFailed,                 // "Failed to write the BMP file."
    // Every-variant decoding (BmpDecoder with Variants::all).
    badBitMasks,                 // "Bit masks overlap, are not contiguous or exceed the pixel."
    embeddedPng,                 // "Image is embedded PNG data, for a PNG decoder."
    embeddedJpeg,                // "Image is embedded JPEG data, for a JPEG decoder."
    huffman,                     // "Huffman-compressed images are not supported."
    topDownCompressed,           // "Compressed images cannot be stored top row first."
    rgbaOnly,                    // "This image decodes only to RGBA pixels."
    // Streaming decoding; after the rest, so that no earlier value moves.
    fileChanged,                 // "The file changed while it was being read."
};

// The fixed sentence of `error`, ending in a full stop; never null.
const char* errorText(BmpError error) noexcept;

// BmpError as a std::error_code: category name "imagecodec", message the
// sentence, and `none` is the empty code.
const std::error_category& bmpErrorCategory() noexcept;
std::error_code make_error_code(BmpError error) noexcept;

} // namespace imagecodec

template <>
struct std::is_error_code_enum<imagecodec::BmpError> : std::true_type {};
