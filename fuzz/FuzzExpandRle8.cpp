// Decodes arbitrary bytes as an RLE8 stream. The first two input bytes choose
// the output size (up to 64 KiB), the rest is the stream. Both buffers are
// heap blocks of exactly their size, so a read or write past either end is
// caught.
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "imagecodec/Bmp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using fuzzing::require;

// Whether the end-of-bitmap code (0, 1) occurs anywhere in the bytes: a
// decoder that claims to have reached it must have seen it.
bool mayHoldEndOfBitmap(const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 1) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::FuzzInput input(data, size);
    const std::size_t outSize = input.takeU16();
    const std::size_t encodedSize = input.restSize();
    const auto encoded = std::make_unique<unsigned char[]>(encodedSize);
    std::copy_n(input.rest(), encodedSize, encoded.get());
    const auto out = std::make_unique<unsigned char[]>(outSize);

    const bool ended = imagecodec::expandRle8(encoded.get(), encodedSize, out.get(), outSize);
    require(!ended || mayHoldEndOfBitmap(encoded.get(), encodedSize));

    // An absent buffer is refused, and the other one is left as it was.
    const auto before = std::make_unique<unsigned char[]>(outSize);
    std::copy_n(out.get(), outSize, before.get());
    require(!imagecodec::expandRle8(nullptr, encodedSize, out.get(), outSize));
    require(std::memcmp(out.get(), before.get(), outSize) == 0);
    require(!imagecodec::expandRle8(encoded.get(), encodedSize, nullptr, outSize));
    return 0;
}
