// The codec's fixed outcome sentences. Callers may match on them.
#pragma once

namespace imagecodec::detail {

// Holds the wording for load and store outcomes as compile-time constants. Being inline, each is a
// single variable shared by the sources that include it, and each points to a string literal that
// lives for the whole run.
inline constexpr const char* kTextNoError = "No error.";
// Bmp::loadFromMemory also fails with noPath, for null data with a nonzero size.
inline constexpr const char* kTextNoPath = "File name is not defined (NULL pointer).";
inline constexpr const char* kTextOpenFailed = "Failed to open a BMP file to read.";
inline constexpr const char* kTextReadFailed = "Failed to read the BMP file.";
inline constexpr const char* kTextTooShort = "File is too short for a BMP header.";
inline constexpr const char* kTextBadMagic = "Magic ID is invalid.";
inline constexpr const char* kTextBadHeaderSize = "Unsupported header size.";
inline constexpr const char* kTextUnsupportedFormat = "Unsupported format.";
inline constexpr const char* kTextUnsupportedCompression = "Unsupported compression mode.";
inline constexpr const char* kTextBadDimensions = "Image dimensions are invalid.";
inline constexpr const char* kTextTopDownRle8 = "RLE8 images cannot be stored top row first.";
inline constexpr const char* kTextTooLarge = "Image is too large.";
inline constexpr const char* kTextOffsetOutsideFile = "Pixel data offset is beyond the end of the file.";
inline constexpr const char* kTextDataTooShort = "Image is far larger than its pixel data can fill.";

// Texts of Bmp::store.
inline constexpr const char* kTextNoFileName = "File name is not specified (NULL pointer).";
// Zero is tested before negative, so 0 by -5 counts as a zero size.
inline constexpr const char* kTextZeroSize = "Zero width or height.";
inline constexpr const char* kTextNegativeSize = "Negative width or height.";
inline constexpr const char* kTextBadBytesPerPixel = "Bytes per pixel must be 1, 2, 3 or 4.";
// The limit covers the padded rows plus 54 header bytes, or 1078 with the grey palette, and must
// fit in 32 unsigned bits.
inline constexpr const char* kTextTooLargeForBmp = "Image is too large for a BMP file.";
// The caller's rows carry no padding: 3 by 2 pixels of 3 bytes need 18 bytes, though the file
// stores 24.
inline constexpr const char* kTextPixelsTooSmall = "Pixel buffer is smaller than the image.";
// The misspelling is kept: callers match on this text.
inline constexpr const char* kTextOutputOpenFailed = "Failed to open an optput file.";
inline constexpr const char* kTextWriteFailed = "Failed to write the BMP file.";

} // namespace imagecodec::detail
