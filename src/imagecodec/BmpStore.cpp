// Bmp::store and Bmp::storeToMemory: the caller's rows stream, bottom row
// first, through one reused chunk that holds them padded and blue first, into
// a byte sink: a file that replaces the target only once it is complete (or,
// where a replacement would change who may read the target, the target
// itself), or memory. No whole-image copy is ever made for a file.
#include "imagecodec/Bmp.h"

#include "BmpFormat.h"
#include "ByteSink.h"
#include "CheckedMath.h"
#include "imagecodec/BmpError.h"
#include "OutputFile.h"
#include "PixelConvert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <system_error>
#include <vector>

namespace imagecodec {

namespace {

using detail::ByteSink;
using detail::MemorySink;
using detail::OutputFile;

// Big enough that the write calls cost nothing next to the copying, small
// enough to stay in cache.
constexpr std::size_t kChunkSize = std::size_t{512} << 10;
constexpr std::uint32_t kPelsPerMeter = 2835;  // 72 dots per inch
constexpr std::uint32_t kGreyPaletteEntries = 256;

struct StoreLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bytesPerPixel = 0;
    detail::RowGeometry rows;     // rows.dataSize is what the caller supplies
    std::int64_t dataOffset = 0;  // header, and the palette of 8-bit files
    std::int64_t fileSize = 0;
};

// Returns BmpError::none when every size fits its 32-bit header field.
BmpError computeLayout(std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel, StoreLayout& layout)
{
    layout.width = width;
    layout.height = height;
    layout.bytesPerPixel = bytesPerPixel;
    layout.dataOffset = static_cast<std::int64_t>(
        bytesPerPixel == 1 ? detail::kHeaderSize + detail::kPaletteSize : detail::kHeaderSize);
    if (!detail::rowGeometry(layout.width, layout.height, layout.bytesPerPixel * 8, layout.rows) ||
        !detail::checkedAdd(layout.rows.storedSize, layout.dataOffset, layout.fileSize) ||
        layout.fileSize > std::numeric_limits<std::uint32_t>::max()) {
        return BmpError::tooLargeForBmp;
    }
    return BmpError::none;
}

void put16(unsigned char* header, std::size_t offset, std::uint32_t value)
{
    header[offset] = static_cast<unsigned char>(value & 0xFF);
    header[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void put32(unsigned char* header, std::size_t offset, std::uint32_t value)
{
    put16(header, offset, value & 0xFFFF);
    put16(header, offset + 2, value >> 16);
}

// Writes layout.dataOffset bytes: the file and info headers, then for 8-bit
// files the grey palette.
void fillHeader(const StoreLayout& layout, unsigned char* header)
{
    using namespace detail;
    const bool palette = layout.bytesPerPixel == 1;
    // The reserved fields, biCompression and biClrImportant stay 0.
    std::memset(header, 0, kHeaderSize);
    header[kOffType] = 'B';
    header[kOffType + 1] = 'M';
    put32(header, kOffFileSize, static_cast<std::uint32_t>(layout.fileSize));
    put32(header, kOffDataOffset, static_cast<std::uint32_t>(layout.dataOffset));
    put32(header, kOffInfoSize, kInfoHeaderSize);
    put32(header, kOffWidth, static_cast<std::uint32_t>(layout.width));
    put32(header, kOffHeight, static_cast<std::uint32_t>(layout.height));
    put16(header, kOffPlanes, 1);
    put16(header, kOffBitCount, static_cast<std::uint32_t>(layout.bytesPerPixel * 8));
    put32(header, kOffCompression, kCompressionNone);
    put32(header, kOffSizeImage, static_cast<std::uint32_t>(layout.rows.storedSize));
    put32(header, kOffXPelsPerMeter, kPelsPerMeter);
    put32(header, kOffYPelsPerMeter, kPelsPerMeter);
    put32(header, kOffClrUsed, palette ? kGreyPaletteEntries : 0);
    if (palette) {
        fillGreyPalette(header + kHeaderSize, static_cast<std::int32_t>(kPaletteSize));
    }
}

// Gathers output in one reused buffer and writes it out in large pieces.
class ChunkedOutput {
public:
    explicit ChunkedOutput(ByteSink& sink) : sink_(sink), chunk_(kChunkSize) {}

    // The free end of the chunk, at least `minimum` (at most kChunkSize)
    // bytes long, writing out the chunk first when it has less room. Empty
    // once a write has failed.
    std::span<unsigned char> room(std::size_t minimum)
    {
        if (chunk_.size() - used_ < minimum) {
            flush();
        }
        if (!ok_) {
            return {};
        }
        return {chunk_.data() + used_, chunk_.size() - used_};
    }

    // Takes `count` bytes of the room just handed out into the chunk.
    void advance(std::size_t count) { used_ += count; }

    bool flush()
    {
        ok_ = ok_ && sink_.write(chunk_.data(), used_);
        used_ = 0;
        return ok_;
    }

private:
    ByteSink& sink_;
    std::vector<unsigned char> chunk_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// Stored pixel order: blue first for 3 and 4 bytes per pixel.
void toStoredOrder(const unsigned char* from, unsigned char* to, std::size_t bytes, std::size_t bytesPerPixel)
{
    if (bytesPerPixel >= 3) {
        detail::copySwappingRedBlue(from, to, bytes / bytesPerPixel, bytesPerPixel);
    } else {
        std::memcpy(to, from, bytes);
    }
}

// Bottom row first, each row padded to four bytes. A row longer than the
// chunk is split at whole pixels.
bool writeRows(ChunkedOutput& out, const unsigned char* pixels, const StoreLayout& layout)
{
    const auto bytesPerPixel = static_cast<std::size_t>(layout.bytesPerPixel);
    const auto lineBytes = static_cast<std::size_t>(layout.rows.lineBytes);
    const auto padding = static_cast<std::size_t>(layout.rows.padding);
    for (std::int64_t row = layout.height - 1; row >= 0; --row) {
        const unsigned char* from = pixels + static_cast<std::size_t>(row) * lineBytes;
        for (std::size_t left = lineBytes; left > 0;) {
            const std::span<unsigned char> room = out.room(bytesPerPixel);
            if (room.empty()) {
                return false;
            }
            const std::size_t take = std::min(left, room.size() / bytesPerPixel * bytesPerPixel);
            toStoredOrder(from, room.data(), take, bytesPerPixel);
            out.advance(take);
            from += take;
            left -= take;
        }
        if (padding > 0) {
            const std::span<unsigned char> room = out.room(padding);
            if (room.empty()) {
                return false;
            }
            std::memset(room.data(), 0, padding);
            out.advance(padding);
        }
    }
    return out.flush();
}

// The outcome of a store: BmpError::none, or why it failed together with the
// operating system's reason where there is one.
struct StoreOutcome {
    BmpError error = BmpError::none;
    std::error_code system;
};

// The checks every store makes before any byte is written, in their order.
BmpError checkStore(std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel, std::size_t pixelsSize,
                    StoreLayout& layout)
{
    if (width == 0 || height == 0) {
        return BmpError::zeroSize;
    }
    if (width < 0 || height < 0) {
        return BmpError::negativeSize;
    }
    if (bytesPerPixel < 1 || bytesPerPixel > 4) {
        return BmpError::badBytesPerPixel;
    }
    if (const BmpError error = computeLayout(width, height, bytesPerPixel, layout); error != BmpError::none) {
        return error;
    }
    if (static_cast<std::uint64_t>(layout.rows.dataSize) > pixelsSize) {
        return BmpError::pixelsTooSmall;
    }
    return BmpError::none;
}

// The whole file into `sink`, then the sink's commit.
StoreOutcome encode(ByteSink& sink, const StoreLayout& layout, const unsigned char* pixels)
{
    ChunkedOutput out(sink);
    const auto headerBytes = static_cast<std::size_t>(layout.dataOffset);
    const std::span<unsigned char> header = out.room(headerBytes);
    if (!header.empty()) {
        fillHeader(layout, header.data());
        out.advance(headerBytes);
    }
    if (header.empty() || !writeRows(out, pixels, layout) || !sink.commit()) {
        return {BmpError::writeFailed, sink.error()};
    }
    return {};
}

StoreOutcome storeFile(const char* path, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
                       const unsigned char* pixels, std::size_t pixelsSize)
{
    if (path == nullptr || pixels == nullptr) {
        return {BmpError::noFileName, {}};
    }
    StoreLayout layout;
    if (const BmpError error = checkStore(width, height, bytesPerPixel, pixelsSize, layout);
        error != BmpError::none) {
        return {error, {}};
    }
    OutputFile file;
    if (!file.open(path)) {
        return {BmpError::outputOpenFailed, file.error()};
    }
    return encode(file, layout, pixels);
}

} // namespace

bool Bmp::store(const char* path, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
                const unsigned char* pixels, std::size_t pixelsSize)
{
    const StoreOutcome outcome = storeFile(path, width, height, bytesPerPixel, pixels, pixelsSize);
    return setOutcome(outcome.error, outcome.system);
}

bool Bmp::storeToMemory(std::vector<unsigned char>& out, std::int32_t width, std::int32_t height,
                        std::int32_t bytesPerPixel, const unsigned char* pixels, std::size_t pixelsSize)
{
    if (pixels == nullptr) {
        return setOutcome(BmpError::noFileName);
    }
    StoreLayout layout;
    if (const BmpError error = checkStore(width, height, bytesPerPixel, pixelsSize, layout);
        error != BmpError::none) {
        return setOutcome(error);
    }
    MemorySink sink(static_cast<std::size_t>(layout.fileSize));
    const StoreOutcome outcome = encode(sink, layout, pixels);
    if (outcome.error == BmpError::none) {
        out.swap(sink.bytes());
    }
    return setOutcome(outcome.error, outcome.system);
}

} // namespace imagecodec
