// Interim decoder: loads the whole image into a record and hands out bands
// of it. The interface is final; reading only the rows asked for comes next.
#include "imagecodec/BmpDecoder.h"

#include "imagecodec/Bmp.h"

#include <cstring>
#include <utility>

namespace imagecodec {

struct BmpDecoder::State {
    Bmp record;
};

BmpDecoder::BmpDecoder() noexcept = default;
BmpDecoder::BmpDecoder(BmpDecoder&& other) noexcept
    : state_(std::move(other.state_)), errorCode_(other.errorCode_), systemError_(other.systemError_)
{
    other.close();
}
BmpDecoder& BmpDecoder::operator=(BmpDecoder&& other) noexcept
{
    if (this != &other) {
        state_ = std::move(other.state_);
        errorCode_ = other.errorCode_;
        systemError_ = other.systemError_;
        other.close();
    }
    return *this;
}
BmpDecoder::~BmpDecoder() = default;

bool BmpDecoder::open(const char* path)
{
    close();
    auto state = std::make_unique<State>();
    const bool loaded = state->record.load(path);
    errorCode_ = state->record.errorCode();
    systemError_ = state->record.systemError();
    if (loaded) {
        state_ = std::move(state);
    }
    return loaded;
}

bool BmpDecoder::open(const unsigned char* data, std::size_t size)
{
    close();
    auto state = std::make_unique<State>();
    const bool loaded = state->record.loadFromMemory(data, size);
    errorCode_ = state->record.errorCode();
    systemError_ = state->record.systemError();
    if (loaded) {
        state_ = std::move(state);
    }
    return loaded;
}

void BmpDecoder::close() noexcept
{
    state_.reset();
    errorCode_ = BmpError::none;
    systemError_.clear();
}

bool BmpDecoder::isOpen() const noexcept { return state_ != nullptr; }
std::int32_t BmpDecoder::width() const noexcept { return state_ ? state_->record.width() : 0; }
std::int32_t BmpDecoder::height() const noexcept { return state_ ? state_->record.height() : 0; }
std::int32_t BmpDecoder::bitCount() const noexcept { return state_ ? state_->record.bitCount() : 0; }
std::int32_t BmpDecoder::bytesPerPixel() const noexcept { return bitCount() / 8; }
std::int32_t BmpDecoder::dataSize() const noexcept { return state_ ? state_->record.dataSize() : 0; }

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
    return static_cast<std::size_t>(sampledWidth(step)) * static_cast<std::size_t>(bytesPerPixel());
}

BmpError BmpDecoder::errorCode() const noexcept { return errorCode_; }
const char* BmpDecoder::errorText() const noexcept { return imagecodec::errorText(errorCode_); }
std::error_code BmpDecoder::systemError() const noexcept { return systemError_; }

bool BmpDecoder::decodeRows(std::int32_t firstRow, std::int32_t rowCount, unsigned char* out, std::size_t outSize,
                            std::size_t stride, DecodeOptions options)
{
    systemError_.clear();
    const std::int32_t rows = sampledHeight(options.step);
    const std::size_t rowLength = rowBytes(options.step);
    const bool fits = state_ && options.step >= 1 && firstRow >= 0 && rowCount >= 0 && firstRow <= rows &&
                      rowCount <= rows - firstRow && stride >= rowLength &&
                      (rowCount == 0 || (out != nullptr && (static_cast<std::size_t>(rowCount) - 1) <=
                                                               (outSize - rowLength) / (stride == 0 ? 1 : stride) &&
                                         outSize >= rowLength));
    if (!fits) {
        errorCode_ = BmpError::invalidRows;
        return false;
    }
    const Bmp& record = state_->record;
    const unsigned char* source = options.order == PixelOrder::file ? record.pixels() : record.rgbPixels();
    const auto pixelBytes = static_cast<std::size_t>(bytesPerPixel());
    const auto imageRowBytes = static_cast<std::size_t>(width()) * pixelBytes;
    const auto step = static_cast<std::size_t>(options.step);
    for (std::int32_t i = 0; i < rowCount; ++i) {
        const std::size_t imageRow = (static_cast<std::size_t>(firstRow) + static_cast<std::size_t>(i)) * step;
        const unsigned char* from = source + imageRow * imageRowBytes;
        unsigned char* to = out + static_cast<std::size_t>(i) * stride;
        if (step == 1) {
            std::memcpy(to, from, rowLength);
        } else {
            for (std::size_t column = 0; column * pixelBytes < rowLength; ++column) {
                std::memcpy(to + column * pixelBytes, from + column * step * pixelBytes, pixelBytes);
            }
        }
    }
    errorCode_ = BmpError::none;
    return true;
}

} // namespace imagecodec
