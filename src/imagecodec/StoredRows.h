// Uncompressed stored rows to RGBA: bottom row first unless the header says
// otherwise, each padded to four bytes, read only where the rows asked for
// lie, then expanded by the row conversions.
#pragma once

#include "ByteSource.h"
#include "VariantHeader.h"
#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace imagecodec::detail {

// Stored rows are read in batches of up to this many bytes (at least one row).
constexpr std::int64_t kRgbaBatchBytes = std::int64_t{256} << 10;

// A buffer that grows to the largest size asked of it and keeps it.
class Scratch {
public:
    // At least `size` bytes; throws std::bad_alloc, keeping the old buffer.
    unsigned char* get(std::size_t size);

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

// Where sampled RGBA rows go: row i at rows + i * stride, 4 bytes a pixel.
struct RgbaTarget {
    unsigned char* rows = nullptr;
    std::size_t stride = 0;
};

// Converts `count` stored pixels of `layout`'s row format at `source`
// (sourceSize bytes) into `target`; returns the pixels converted.
std::size_t convertRow(const VariantLayout& layout, const unsigned char* source, std::size_t sourceSize,
                       unsigned char* target, std::size_t targetSize, std::size_t count);

// Rows firstRow, firstRow + 1, ... of the uncompressed image sampled every
// `step` rows and columns, top row first, reading only the bytes of the
// sampled rows up to their last sampled pixel. Pixels the file does not
// supply are transparent black, and then `incomplete` is set (else
// cleared). The caller checks the band against the image.
BmpError readRgbaRows(ByteSource& source, const VariantLayout& layout, std::int64_t firstRow,
                      std::int64_t rowCount, std::int64_t step, const RgbaTarget& target, Scratch& scratch,
                      bool& incomplete);

} // namespace imagecodec::detail
