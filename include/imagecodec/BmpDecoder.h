// A streaming BMP decoder: reads and checks the header of a file or of bytes
// in memory, then decodes any band of rows into the caller's buffer, so that
// an image of any size can be handled one band at a time.
//
//     imagecodec::BmpDecoder decoder;
//     if (!decoder.open("photo.bmp")) { /* decoder.errorText() */ }
//     std::vector<unsigned char> band(64 * decoder.rowBytes());
//     for (std::int32_t row = 0; row < decoder.height(); row += 64) {
//         const std::int32_t rows = std::min(64, decoder.height() - row);
//         decoder.decodeRows(row, rows, band.data(), band.size(), decoder.rowBytes());
//     }
#pragma once

#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>

namespace imagecodec {

namespace detail {
class ByteSource;
}

// The order of the bytes of each pixel in decoded rows.
enum class PixelOrder : std::uint8_t {
    file,      // as stored: blue first for 24 and 32 bits
    redFirst,  // red first for 24 and 32 bits; other depths as stored
};

struct DecodeOptions {
    PixelOrder order = PixelOrder::redFirst;
    // 1 decodes every pixel. k > 1 decodes a reduced picture of rows and
    // columns 0, k, 2k, ... of the image, reading only those rows.
    std::int32_t step = 1;
};

class BmpDecoder {
public:
    BmpDecoder() noexcept;
    BmpDecoder(const BmpDecoder&) = delete;
    BmpDecoder& operator=(const BmpDecoder&) = delete;
    // Takes the open source over and leaves `other` closed.
    BmpDecoder(BmpDecoder&& other) noexcept;
    BmpDecoder& operator=(BmpDecoder&& other) noexcept;
    ~BmpDecoder();

    // Opens a BMP file and reads and checks its header, with the same checks
    // and errors as Bmp::load. The file stays open until close() or
    // destruction. False on failure, with errorCode() set.
    bool open(const char* path);
    // The same over `size` bytes at `data`, which the caller keeps alive and
    // unchanged while the decoder is open.
    bool open(const unsigned char* data, std::size_t size);
    // Releases the source; the decoder is then closed, as when constructed.
    void close() noexcept;
    bool isOpen() const noexcept;

    // The image's geometry; 0 when the decoder is closed.
    std::int32_t width() const noexcept;
    std::int32_t height() const noexcept;
    std::int32_t bitCount() const noexcept;
    std::int32_t bytesPerPixel() const noexcept;  // bitCount / 8
    // Bytes of all rows without padding, as Bmp::dataSize.
    std::int32_t dataSize() const noexcept;
    // Bytes of one unpadded row of the image sampled every `step` pixels.
    std::size_t rowBytes(std::int32_t step = 1) const noexcept;
    // Columns and rows of the image sampled every `step` pixels,
    // ceil(size / step); 0 when step < 1.
    std::int32_t sampledWidth(std::int32_t step) const noexcept;
    std::int32_t sampledHeight(std::int32_t step) const noexcept;

    // The outcome of the last call: BmpError::none after success.
    BmpError errorCode() const noexcept;
    const char* errorText() const noexcept;
    // The operating system's reason for a failure to open or read; empty otherwise.
    std::error_code systemError() const noexcept;

    // Decodes rows [firstRow, firstRow + rowCount) of the image sampled
    // every options.step pixels, top row first: row i goes to
    // out + i * stride, rowBytes(step) bytes of it, and the rest of each
    // stride is left untouched. Pixels the file does not supply are 0.
    // Needs an open decoder, 0 <= firstRow <= firstRow + rowCount <=
    // sampledHeight(step), stride >= rowBytes(step), and a non-null `out`
    // of outSize at least (rowCount - 1) * stride + rowBytes(step) unless
    // the rows hold no bytes; otherwise nothing is written
    // and the error is BmpError::invalidRows. A read error gives
    // BmpError::readFailed, with the rows partly written. Uncompressed
    // images read only the bytes of the rows asked for; an RLE8 stream is
    // decoded once, on the first call, into dataSize() bytes held until
    // close().
    bool decodeRows(std::int32_t firstRow, std::int32_t rowCount, unsigned char* out, std::size_t outSize,
                    std::size_t stride, DecodeOptions options = {});

private:
    struct State;
    // Reads and checks the header of an open source and keeps the source.
    bool start(std::unique_ptr<detail::ByteSource> source);

    std::unique_ptr<State> state_;
    BmpError errorCode_ = BmpError::none;
    std::error_code systemError_;
};

} // namespace imagecodec
