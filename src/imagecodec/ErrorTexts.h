// The codec's fixed outcome sentences. Callers may match on them.
#pragma once

namespace imagecodec::detail {

inline constexpr const char* kTextNoError = "No error.";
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

} // namespace imagecodec::detail
