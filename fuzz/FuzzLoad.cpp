// Loads arbitrary bytes as a BMP image and holds the record to the plain
// reference decoder: the same outcome, fields and bytes in both buffers, on
// top of the record's own promises.
#include "LoadChecks.h"
#include "ReferenceBmp.h"
#include "imagecodec/Bmp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    imagecodec::Bmp bmp;
    const bool loaded = bmp.loadFromMemory(data, size);
    fuzzing::checkAgainstReference(bmp, loaded, bmptest::referenceLoad(data, size));
    return 0;
}
