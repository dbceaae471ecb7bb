// What every loaded or refused record must satisfy, and its agreement, byte
// for byte, with the plain reference decoder on the same input.
#pragma once

#include "FuzzCheck.h"
#include "ReferenceBmp.h"
#include "imagecodec/Bmp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzing {

// Whether `rgb` holds `pixels` with the first and third byte of every pixel
// exchanged. The loop has no branch but its own, to keep a scan of 64 MiB
// short.
template <std::size_t kStep>
FUZZING_NOT_COVERED
inline bool isRedFirstCopy(const unsigned char* pixels, const unsigned char* rgb, std::size_t size)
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

// A loaded record has both buffers, every byte of them readable, sizes that
// agree with the dimensions and a red-first copy that matches the
// file-order rows.
inline void checkLoaded(const imagecodec::Bmp& bmp)
{
    require(bmp.errorText() == "No error." && bmp.errorCode() == imagecodec::BmpError::none);
    require(bmp.pixels() != nullptr && bmp.rgbPixels() != nullptr);
    require(bmp.width() >= 0 && bmp.height() >= 0 && bmp.bitCount() >= 8);
    require(std::int64_t{bmp.dataSize()} == std::int64_t{bmp.width()} * bmp.height() * bmp.bitCount() / 8);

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

// A refused record is empty and says why in a sentence.
inline void checkRefused(const imagecodec::Bmp& bmp)
{
    const std::string& text = bmp.errorText();
    require(!text.empty() && text.back() == '.' && text != "No error.");
    require(text == imagecodec::errorText(bmp.errorCode()));
    require(bmp.width() == 0 && bmp.height() == 0 && bmp.bitCount() == 0 && bmp.dataSize() == 0);
    require(bmp.pixels() == nullptr && bmp.rgbPixels() == nullptr);
}

// The record's invariants for the outcome `loaded`, then the reference's
// outcome, fields and both buffers exactly. The bytes always come from
// memory or from a file that opens and reads, so there is never a system
// reason.
inline void checkAgainstReference(const imagecodec::Bmp& bmp, bool loaded, const bmptest::ReferenceImage& expected)
{
    require(!bmp.systemError());
    if (loaded) {
        checkLoaded(bmp);
    } else {
        checkRefused(bmp);
    }
    require(bmp.errorCode() == expected.error);
    require(loaded == (expected.error == imagecodec::BmpError::none));
    require(bmp.width() == expected.width && bmp.height() == expected.height &&
            bmp.bitCount() == expected.bitCount && bmp.dataSize() == expected.dataSize);
    require(bmp.incomplete() == expected.incomplete);
    if (loaded && expected.dataSize > 0) {
        const auto size = static_cast<std::size_t>(expected.dataSize);
        require(std::memcmp(bmp.pixels(), expected.pixels.data(), size) == 0);
        require(std::memcmp(bmp.rgbPixels(), expected.rgbPixels.data(), size) == 0);
    }
}

} // namespace fuzzing
