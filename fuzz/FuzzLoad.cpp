// Loads arbitrary bytes as a BMP file and checks the record's promises after
// every call: a loaded record has both buffers, every byte of them readable,
// sizes that agree with the dimensions and a red-first copy that matches the
// file-order rows; a refused record is empty and says why in a sentence.
#include "FuzzCheck.h"
#include "MemoryFile.h"
#include "imagecodec/Bmp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using fuzzing::require;
using imagecodec::Bmp;

// Whether `rgb` holds `pixels` with the first and third byte of every pixel
// exchanged. The loop has no branch but its own, to keep a scan of 64 MiB
// short.
template <std::size_t kStep>
FUZZING_NOT_COVERED
bool isRedFirstCopy(const unsigned char* pixels, const unsigned char* rgb, std::size_t size)
{
    unsigned difference = 0;
    for (std::size_t k = 0; k < size; k += kStep) {
        difference |= static_cast<unsigned>(rgb[k] ^ pixels[k + 2]);
        difference |= static_cast<unsigned>(rgb[k + 1] ^ pixels[k + 1]);
        difference |= static_cast<unsigned>(rgb[k + 2] ^ pixels[k]);
        if constexpr (kStep == 4) {
            difference |= static_cast<unsigned>(rgb[k + 3] ^ pixels[k + 3]);
        }
    }
    return difference == 0;
}

void checkLoaded(const Bmp& bmp)
{
    require(bmp.errorText() == "No error.");
    require(bmp.pixels() != nullptr && bmp.rgbPixels() != nullptr);
    require(bmp.width() >= 0 && bmp.height() >= 0 && bmp.bitCount() >= 8);
    require(std::int64_t{bmp.dataSize()} ==
            std::int64_t{bmp.width()} * bmp.height() * bmp.bitCount() / 8);

    // Comparing every byte of both buffers also makes the sanitizer check
    // that all dataSize bytes of each are really there.
    const auto size = static_cast<std::size_t>(bmp.dataSize());
    if (bmp.bitCount() == 24) {
        require(isRedFirstCopy<3>(bmp.pixels(), bmp.rgbPixels(), size));
    } else if (bmp.bitCount() == 32) {
        require(isRedFirstCopy<4>(bmp.pixels(), bmp.rgbPixels(), size));
    } else {
        require(std::memcmp(bmp.pixels(), bmp.rgbPixels(), size) == 0);
    }
}

void checkRefused(const Bmp& bmp)
{
    const std::string& text = bmp.errorText();
    require(!text.empty() && text.back() == '.' && text != "No error.");
    require(bmp.width() == 0 && bmp.height() == 0 && bmp.bitCount() == 0 && bmp.dataSize() == 0);
    require(bmp.pixels() == nullptr && bmp.rgbPixels() == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzing::MemoryFile file("fuzz_load");
    file.assign(data, size);
    Bmp bmp;
    if (bmp.load(file.path().c_str())) {
        checkLoaded(bmp);
    } else {
        checkRefused(bmp);
    }
    return 0;
}
