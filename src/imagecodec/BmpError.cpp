#include "imagecodec/BmpError.h"

#include <array>
#include <string>

namespace imagecodec {

namespace {

// Indexed by BmpError. Callers may match on these sentences, so they never change.
constexpr std::array kTexts{
    "No error.",
    "File name is not defined (NULL pointer).",
    "Failed to open a BMP file to read.",
    "Failed to read the BMP file.",
    "File is too short for a BMP header.",
    "Magic ID is invalid.",
    "Unsupported header size.",
    "Unsupported format.",
    "Unsupported compression mode.",
    "Image dimensions are invalid.",
    "RLE8 images cannot be stored top row first.",
    "Image is too large.",
    "Pixel data offset is beyond the end of the file.",
    "Image is far larger than its pixel data can fill.",
    "Rows, stride or buffer size do not fit the image.",
    "File name is not specified (NULL pointer).",
    "Zero width or height.",
    "Negative width or height.",
    "Bytes per pixel must be 1, 2, 3 or 4.",
    "Image is too large for a BMP file.",
    "Pixel buffer is smaller than the image.",
    // The misspelling is kept: callers match on this text.
    "Failed to open an optput file.",
    "Failed to write the BMP file.",
    "Bit masks overlap, are not contiguous or exceed the pixel.",
    "Image is embedded PNG data, for a PNG decoder.",
    "Image is embedded JPEG data, for a JPEG decoder.",
    "Huffman-compressed images are not supported.",
    "Compressed images cannot be stored top row first.",
    "This image decodes only to RGBA pixels.",
    "The file changed while it was being read.",
};
static_assert(kTexts.size() == static_cast<std::size_t>(BmpError::fileChanged) + 1,
              "one sentence for every error");

class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "imagecodec"; }
    std::string message(int value) const override
    {
        return value >= 0 && static_cast<std::size_t>(value) < kTexts.size() ? kTexts[static_cast<std::size_t>(value)]
                                                                             : "Unknown error.";
    }
};

} // namespace

const char* errorText(BmpError error) noexcept
{
    const auto index = static_cast<std::size_t>(error);
    return index < kTexts.size() ? kTexts[index] : "Unknown error.";
}

const std::error_category& bmpErrorCategory() noexcept
{
    static const Category category;
    return category;
}

std::error_code make_error_code(BmpError error) noexcept
{
    return {static_cast<int>(error), bmpErrorCategory()};
}

} // namespace imagecodec
