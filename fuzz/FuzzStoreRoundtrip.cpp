// Encodes rows taken from the input as a BMP file in memory, with the very
// steps store uses for a file, and loads the bytes back. The first three
// bytes choose width, height and bytes per pixel (see StoreInput.h); the rest
// are the caller's rows, in a heap block of exactly their size. A store of a
// valid geometry must succeed and read back as the same rows; any other must
// fail and leave the bytes that were there before.
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "StoreInput.h"
#include "imagecodec/Bmp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzzing::require;
using imagecodec::Bmp;

std::int64_t rowBytes(const fuzzing::StoreGeometry& g)
{
    return std::int64_t{g.width} * g.height * g.bytesPerPixel;
}

bool storable(const fuzzing::StoreGeometry& g, std::size_t rowsSize)
{
    return g.width > 0 && g.height > 0 && g.bytesPerPixel >= 1 && g.bytesPerPixel <= 4 &&
           static_cast<std::int64_t>(rowsSize) >= rowBytes(g);
}

void checkReadsBack(const std::vector<unsigned char>& file, const fuzzing::StoreGeometry& g,
                    const unsigned char* rows)
{
    Bmp back;
    require(back.loadFromMemory(file.data(), file.size()));
    require(back.width() == g.width && back.height() == g.height && back.bitCount() == 8 * g.bytesPerPixel);
    require(back.dataSize() == rowBytes(g));
    // Red-first rows come back red first; one- and two-byte pixels as they are.
    const unsigned char* got = g.bytesPerPixel >= 3 ? back.rgbPixels() : back.pixels();
    require(std::memcmp(got, rows, static_cast<std::size_t>(back.dataSize())) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // What the previous input left, which a failed store must not change.
    static std::vector<unsigned char> file;

    fuzzing::FuzzInput input(data, size);
    const fuzzing::StoreGeometry geometry = fuzzing::takeStoreGeometry(input);
    const std::size_t rowsSize = input.restSize();
    const auto rows = std::make_unique<unsigned char[]>(rowsSize);
    std::copy_n(input.rest(), rowsSize, rows.get());
    const std::vector<unsigned char> previousFile = file;

    Bmp record;
    const bool stored =
        record.storeToMemory(file, geometry.width, geometry.height, geometry.bytesPerPixel, rows.get(), rowsSize);

    require(std::equal(input.rest(), input.rest() + rowsSize, rows.get()));
    require(record.dataSize() == 0 && record.pixels() == nullptr && record.rgbPixels() == nullptr);
    const std::string& text = record.errorText();
    require(!text.empty() && text.back() == '.');
    require(stored == storable(geometry, rowsSize));
    if (stored) {
        require(text == "No error.");
        checkReadsBack(file, geometry, rows.get());
    } else {
        require(text != "No error.");
        require(file == previousFile);
    }
    return 0;
}
