// The streaming decoder: the header is read and checked once; each band then
// reads only the bytes of its rows. Run-length streams, whose rows can only
// be found by decoding what comes before them, are decoded band after band
// in stored order from a kept place in the stream, in either pixel format; a
// band that goes back has the whole image decoded once into one buffer
// (bounded by the memory rule).
#include "imagecodec/BmpDecoder.h"

#include "ByteSource.h"
#include "ImageDecode.h"
#include "InputFile.h"
#include "RectDecode.h"
#include "Rle8Bands.h"
#include "RunLength.h"
#include "Sampling.h"
#include "Storage.h"
#include "StoredRows.h"
#include "VariantHeader.h"

#include <memory>
#include <utility>

namespace imagecodec {

struct BmpDecoder::State {
    std::unique_ptr<detail::ByteSource> source;
    detail::ImageLayout layout;               // for PixelFormat::stored, when storedReadable
    detail::Rle8Cursor rle8Cursor;            // where bands in stored order left the stream
    std::unique_ptr<unsigned char[]> rle8Chunk; // kRle8ChunkBytes of it
    detail::Storage rle8Rows;                 // decoded RLE8 image, top row first, once a band went back
    detail::Rle8Cursor rle8End;               // where decoding it ended
    std::unique_ptr<unsigned char[]> scratch; // kRectScratchBytes, for sampled pixels
    bool storedReadable = false;              // Bmp::load would read the file
    detail::VariantLayout variant;            // for PixelFormat::rgba8, unless rgbaError
    BmpError rgbaError = BmpError::none;
    detail::Rle8Cursor rgbaCursor;            // where RGBA bands in stored order left the stream
    std::unique_ptr<unsigned char[]> rgbaChunk; // kRunLengthChunkBytes of it
    detail::Storage rgbaImage;                // decoded run-length image, 4 bytes a pixel, once a band went back
    detail::Rle8Cursor rgbaEnd;               // where decoding it ended
    detail::Scratch rgbaScratch;              // stored rows for RGBA bands

    // Sets `incomplete` when the rectangle's pixels have zeros for data the file lacks.
    BmpError decode(const detail::SampledRect& rect, const detail::BandTarget& target, bool& incomplete)
    {
        if (layout.rle8) {
            if (!rle8Chunk) {
                rle8Chunk = std::make_unique_for_overwrite<unsigned char[]>(detail::kRle8ChunkBytes);
            }
            if (!rle8Rows && detail::lowestStoredRow(layout, rect) >= rle8Cursor.passed) {
                // In stored order: on from where the last band left the stream.
                return detail::decodeRle8Rect(*source, layout, rle8Cursor, rect, target, rle8Chunk.get(), false,
                                              incomplete);
            }
            if (!rle8Rows) {
                // A band that goes back: the whole image, once, into fresh zero pages.
                detail::Storage decoded = detail::allocateZeroed(static_cast<std::size_t>(layout.dataSize));
                detail::Rle8Cursor whole;
                const detail::SampledRect all{0, layout.width, 0, layout.height, 1};
                bool ignored = false;
                if (const BmpError error =
                        detail::decodeRle8Rect(*source, layout, whole, all,
                                               {decoded.get(), static_cast<std::size_t>(layout.lineBytes), false},
                                               rle8Chunk.get(), true, ignored);
                    error != BmpError::none) {
                    return error;
                }
                rle8Rows = std::move(decoded);
                rle8End = whole;
            }
            detail::copyRect(rle8Rows.get(), layout, rect, target);
            incomplete = detail::lacksData(layout, rect, rle8End);
            return BmpError::none;
        }
        if (rect.step == 1 && rect.columnCount == layout.width) {
            // Whole rows: one scattered read takes many of them straight to their places.
            return detail::readBand(*source, layout, rect.firstRow, rect.rowCount, target, incomplete);
        }
        if (!scratch) {
            scratch = std::make_unique_for_overwrite<unsigned char[]>(detail::kRectScratchBytes);
        }
        return detail::readRect(*source, layout, rect, target, scratch.get(), incomplete);
    }

    BmpError decodeRgba(const detail::SampledRect& rect, const detail::RgbaTarget& target, bool& incomplete)
    {
        if (variant.runLength()) {
            const auto rowBytes = static_cast<std::size_t>(variant.width * 4);
            if (!rgbaImage && rect.step == 1 && rect.firstRow == 0 && rect.rowCount == variant.height &&
                rect.columnCount == variant.width) {
                // The whole picture asked for: decoded straight into the
                // caller's rows, each pixel written once, nothing held.
                return detail::decodeRunLengthRgba(*source, variant, target.rows,
                                                   static_cast<std::size_t>(rect.rowCount - 1) * target.stride + rowBytes,
                                                   target.stride, incomplete);
            }
            if (!rgbaChunk) {
                rgbaChunk = std::make_unique_for_overwrite<unsigned char[]>(detail::kRunLengthChunkBytes);
            }
            if (!rgbaImage && detail::lowestStoredRow(variant, rect) >= rgbaCursor.passed) {
                // In stored order: on from where the last band left the stream.
                return detail::decodeRunLengthRect(*source, variant, rgbaCursor, rect, target, rgbaChunk.get(), false,
                                                   incomplete);
            }
            if (!rgbaImage) {
                // A band that goes back: the whole image, once, into fresh zero pages.
                const auto size = static_cast<std::size_t>(variant.width * variant.height * 4);
                detail::Storage decoded = detail::allocateZeroed(size);
                detail::Rle8Cursor whole;
                const detail::SampledRect all{0, variant.width, 0, variant.height, 1};
                bool ignored = false;
                if (const BmpError error = detail::decodeRunLengthRect(
                        *source, variant, whole, all, {decoded.get(), rowBytes}, rgbaChunk.get(), true, ignored);
                    error != BmpError::none) {
                    return error;
                }
                rgbaImage = std::move(decoded);
                rgbaEnd = whole;
            }
            detail::copySampledRgba(rgbaImage.get(), variant.width, rect.firstRow, rect.rowCount, rect.firstColumn,
                                    rect.columnCount, rect.step, target.rows, target.stride);
            incomplete = detail::lacksData(variant, rect, rgbaEnd);
            return BmpError::none;
        }
        return detail::readRgbaRows(*source, variant, rect.firstRow, rect.rowCount, rect.firstColumn, rect.columnCount,
                                    rect.step, target, rgbaScratch, incomplete);
    }
};

BmpDecoder::BmpDecoder() noexcept = default;

BmpDecoder::BmpDecoder(BmpDecoder&& other) noexcept
    : state_(std::move(other.state_)), errorCode_(other.errorCode_), systemError_(other.systemError_),
      incomplete_(other.incomplete_)
{
    other.close();
}

BmpDecoder& BmpDecoder::operator=(BmpDecoder&& other) noexcept
{
    if (this != &other) {
        state_ = std::move(other.state_);
        errorCode_ = other.errorCode_;
        systemError_ = other.systemError_;
        incomplete_ = other.incomplete_;
        other.close();
    }
    return *this;
}

BmpDecoder::~BmpDecoder() = default;

bool BmpDecoder::open(const char* path, Variants variants)
{
    close();
    if (path == nullptr) {
        errorCode_ = BmpError::noPath;
        return false;
    }
    auto file = std::make_unique<detail::InputFile>();
    if (!file->open(path)) {
        errorCode_ = BmpError::openFailed;
        systemError_ = file->openError();
        return false;
    }
    return start(std::move(file), variants);
}

bool BmpDecoder::open(const unsigned char* data, std::size_t size, Variants variants)
{
    close();
    if (data == nullptr && size != 0) {
        errorCode_ = BmpError::noPath;
        return false;
    }
    return start(std::make_unique<detail::MemorySource>(data, size), variants);
}

bool BmpDecoder::start(std::unique_ptr<detail::ByteSource> source, Variants variants)
{
    auto state = std::make_unique<State>();
    const BmpError loadable = detail::readLayout(*source, state->layout);
    const std::error_code loadableReason = source->readError();
    BmpError error = BmpError::none;
    if (variants == Variants::loadable && loadable != BmpError::none) {
        error = loadable;
        if (loadable != BmpError::readFailed) {
            // What the headers say, for info(); the outcome stays the loader's.
            detail::VariantLayout unused;
            detail::readVariantLayout(*source, unused, info_);
        }
    } else {
        const BmpError variant = detail::readVariantLayout(*source, state->variant, info_);
        if (variants == Variants::all) {
            error = variant;
        }
        state->storedReadable = loadable == BmpError::none;
        state->rgbaError = variant;
    }
    if (error == BmpError::none) {
        error = source->checkUnchanged();  // the header read is the file measured
    }
    if (error != BmpError::none) {
        errorCode_ = error;
        if (error == BmpError::readFailed) {
            systemError_ = loadable == BmpError::readFailed ? loadableReason : source->readError();
        }
        return false;
    }
    state->source = std::move(source);
    state_ = std::move(state);
    errorCode_ = BmpError::none;
    return true;
}

void BmpDecoder::close() noexcept
{
    state_.reset();
    info_ = BmpInfo{};
    errorCode_ = BmpError::none;
    systemError_.clear();
    incomplete_ = false;
}

bool BmpDecoder::isOpen() const noexcept { return state_ != nullptr; }

std::int32_t BmpDecoder::width() const noexcept
{
    if (!state_) {
        return 0;
    }
    return static_cast<std::int32_t>(state_->storedReadable ? state_->layout.width : state_->variant.width);
}

std::int32_t BmpDecoder::height() const noexcept
{
    if (!state_) {
        return 0;
    }
    return static_cast<std::int32_t>(state_->storedReadable ? state_->layout.height : state_->variant.height);
}

std::int32_t BmpDecoder::bitCount() const noexcept
{
    if (!state_) {
        return 0;
    }
    return state_->storedReadable ? state_->layout.bitCount : state_->variant.bitCount;
}
std::int32_t BmpDecoder::bytesPerPixel() const noexcept { return bitCount() / 8; }

std::int32_t BmpDecoder::dataSize() const noexcept
{
    return state_ && state_->storedReadable ? static_cast<std::int32_t>(state_->layout.dataSize) : 0;
}

std::int32_t BmpDecoder::sampledWidth(std::int32_t step) const noexcept
{
    return step < 1 ? 0 : static_cast<std::int32_t>((std::int64_t{width()} + step - 1) / step);
}

std::int32_t BmpDecoder::sampledHeight(std::int32_t step) const noexcept
{
    return step < 1 ? 0 : static_cast<std::int32_t>((std::int64_t{height()} + step - 1) / step);
}

std::size_t BmpDecoder::rowBytes(std::int32_t step) const noexcept
{
    if (state_ && !state_->storedReadable) {
        return 0;
    }
    return static_cast<std::size_t>(sampledWidth(step)) * static_cast<std::size_t>(bytesPerPixel());
}

std::size_t BmpDecoder::rowBytes(std::int32_t step, PixelFormat format) const noexcept
{
    if (format == PixelFormat::rgba8) {
        return static_cast<std::size_t>(sampledWidth(step)) * 4;
    }
    return rowBytes(step);
}

const BmpInfo& BmpDecoder::info() const noexcept { return info_; }

BmpError BmpDecoder::errorCode() const noexcept { return errorCode_; }
const char* BmpDecoder::errorText() const noexcept { return imagecodec::errorText(errorCode_); }
std::error_code BmpDecoder::systemError() const noexcept { return systemError_; }
bool BmpDecoder::incomplete() const noexcept { return incomplete_; }
bool BmpDecoder::prefersBottomUp() const noexcept
{
    return state_ && ((state_->storedReadable && state_->layout.rle8) ||
                      (state_->rgbaError == BmpError::none && state_->variant.runLength()));
}

bool BmpDecoder::decodeRows(std::int32_t firstRow, std::int32_t rowCount, unsigned char* out, std::size_t outSize,
                            std::size_t stride, DecodeOptions options)
{
    return decodeRect(0, sampledWidth(options.step), firstRow, rowCount, out, outSize, stride, options);
}

bool BmpDecoder::decodeRect(std::int32_t firstColumn, std::int32_t columnCount, std::int32_t firstRow,
                            std::int32_t rowCount, unsigned char* out, std::size_t outSize, std::size_t stride,
                            DecodeOptions options)
{
    systemError_.clear();
    incomplete_ = false;
    if (state_ && options.format == PixelFormat::stored && !state_->storedReadable) {
        errorCode_ = BmpError::rgbaOnly;
        return false;
    }
    if (state_ && options.format == PixelFormat::rgba8 && state_->rgbaError != BmpError::none) {
        errorCode_ = state_->rgbaError;
        return false;
    }
    const std::int32_t columns = sampledWidth(options.step);
    const std::int32_t rows = sampledHeight(options.step);
    const bool inImage = state_ && options.step >= 1 && firstColumn >= 0 && columnCount >= 0 &&
                         firstColumn <= columns && columnCount <= columns - firstColumn && firstRow >= 0 &&
                         rowCount >= 0 && firstRow <= rows && rowCount <= rows - firstRow;
    const std::size_t pixelBytes =
        options.format == PixelFormat::rgba8 ? 4 : static_cast<std::size_t>(bytesPerPixel());
    const std::size_t rowLength = inImage ? static_cast<std::size_t>(columnCount) * pixelBytes : 0;
    // (rowCount - 1) * stride + rowLength <= outSize, without overflow (stride
    // >= rowLength > 0 there). Rows of no bytes (an image of width 0) need no
    // buffer at all.
    const bool fits = inImage && stride >= rowLength &&
                      (rowCount == 0 || rowLength == 0 ||
                       (out != nullptr && outSize >= rowLength &&
                        static_cast<std::size_t>(rowCount) - 1 <= (outSize - rowLength) / stride));
    if (!fits) {
        errorCode_ = BmpError::invalidRows;
        return false;
    }
    errorCode_ = BmpError::none;
    if (rowCount == 0 || rowLength == 0) {
        return true;
    }
    State& state = *state_;
    const detail::BandTarget target{out, stride, options.order != PixelOrder::file};
    const bool rgba = options.format == PixelFormat::rgba8;
    const detail::SampledRect rect{firstColumn, columnCount, firstRow, rowCount, options.step};
    BmpError error = rgba ? state.decodeRgba(rect, {out, stride}, incomplete_) : state.decode(rect, target, incomplete_);
    if (error == BmpError::none) {
        // A file rewritten or cut since open gives another image's rows under
        // this header: its times or length tell. Checked once the band's
        // bytes are in, which covers a change before the band and during it.
        error = state.source->checkUnchanged();
    }
    if (error != BmpError::none) {
        if (error == BmpError::fileChanged) {
            state.rle8Rows.reset();  // may hold rows of both versions
            state.rgbaImage.reset();
        }
        errorCode_ = error;
        systemError_ = error == BmpError::readFailed ? state.source->readError() : std::error_code{};
        incomplete_ = false;
        return false;
    }
    return true;
}

} // namespace imagecodec
