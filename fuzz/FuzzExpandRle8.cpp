// Decodes arbitrary bytes as an RLE8 stream. The first two input bytes choose
// the output size (up to 64 KiB), the rest is the stream. Both buffers are
// heap blocks of exactly their size, so a read or write past either end is
// caught.
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "HeapBytes.h"
#include "imagecodec/Bmp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
    const bmptest::HeapBytes encoded(input.rest(), encodedSize);
    bmptest::HeapBytes out{std::vector<unsigned char>(outSize)};

    const bool ended = imagecodec::expandRle8(encoded.data(), encodedSize, out.data(), outSize);
    require(!ended || mayHoldEndOfBitmap(encoded.data(), encodedSize));

    // An absent buffer is refused, and the other one is left as it was.
    const bmptest::HeapBytes before(out.data(), outSize);
    require(!imagecodec::expandRle8(nullptr, encodedSize, out.data(), outSize));
    require(std::memcmp(out.data(), before.data(), outSize) == 0);
    require(!imagecodec::expandRle8(encoded.data(), encodedSize, nullptr, outSize));
    return 0;
}
