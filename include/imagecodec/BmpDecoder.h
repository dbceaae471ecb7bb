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
#if __has_include(<span>)
#include <span>  // the overloads taking std::span need C++20; the rest is C++17
#endif
#include <system_error>

namespace imagecodec {

namespace detail {
class ByteSource;
}

// Which files open() accepts.
enum class Variants : std::uint8_t {
    loadable,  // what Bmp::load reads, with its checks and errors
    all,       // every variant this decoder knows; see BmpInfo
};

// What decoded rows hold.
enum class PixelFormat : std::uint8_t {
    stored,  // the pixels as Bmp::load gives them (see PixelOrder)
    rgba8,   // 4 bytes a pixel: red, green, blue, alpha, straight (not premultiplied)
};

// The order of the bytes of each pixel in decoded rows of PixelFormat::stored.
enum class PixelOrder : std::uint8_t {
    file,      // as stored: blue first for 24 and 32 bits
    redFirst,  // red first for 24 and 32 bits; other depths as stored
};

struct DecodeOptions {
    PixelOrder order = PixelOrder::redFirst;
    // 1 decodes every pixel. k > 1 decodes a reduced picture of rows and
    // columns 0, k, 2k, ... of the image, reading only those rows and, in
    // bounded runs, the pixels of them it needs.
    std::int32_t step = 1;
    PixelFormat format = PixelFormat::stored;
};

// The header a file starts with.
enum class HeaderKind : std::uint8_t {
    core,  // 12 bytes: OS/2 1.x and the old Windows core header, 16-bit sizes
    os2,   // OS/2 2.x: 16 to 64 bytes other than 40, 52 and 56
    info,  // 40 bytes
    v2,    // 52 bytes: red, green and blue masks in the header
    v3,    // 56 bytes: an alpha mask too
    v4,    // 108 bytes: colour space
    v5,    // 124 bytes: rendering intent and colour profile
};

// How the pixel data is stored, as interpreted (OS/2 files reuse two codes).
enum class Encoding : std::uint8_t {
    rgb,             // uncompressed
    rle8,
    rle4,
    bitFields,       // uncompressed 16 or 32 bits through three masks
    alphaBitFields,  // the same with an alpha mask
    rle24,           // OS/2 run-length 24 bits
    huffman1d,       // OS/2 modified Huffman, 1 bit: refused
    jpeg,            // embedded JPEG file: refused
    png,             // embedded PNG file: refused
    unknown,
};

// A range of the file's bytes; size 0 when absent.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// What a file is, as its headers say. Filled whenever the headers could be
// read, even when open() refuses the file (for example embedded PNG or JPEG
// data, whose range `embedded` gives).
struct BmpInfo {
    std::uint32_t headerSize = 0;
    HeaderKind kind = HeaderKind::info;
    std::int32_t bitCount = 0;
    std::uint32_t compression = 0;  // the header's field as stored
    Encoding encoding = Encoding::rgb;
    std::uint32_t paletteEntries = 0;  // entries read from the file, at most 256
    std::uint32_t paletteEntrySize = 0;  // 3 for core headers, else 4; 0 without a palette
    // The masks in effect: the defaults for uncompressed 16 and 32 bits,
    // all 0 for other depths.
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    std::uint32_t alphaMask = 0;
    bool alphaUsed = false;  // rgba8 alpha comes from the file (a mask or an RLE skip)
    bool topDown = false;    // stored top row first
    ByteRange profile;       // an embedded ICC profile, inside the file
    ByteRange embedded;      // the PNG or JPEG data of Encoding::png/jpeg, inside the file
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

    // Opens a BMP file and reads and checks its header. Variants::loadable
    // has the same checks and errors as Bmp::load; Variants::all also opens
    // 1-, 2- and 4-bit files, bit masks, RLE4, OS/2 RLE24 and every header
    // of BmpInfo, refusing each file it cannot decode with a fixed sentence.
    // The file stays open until close() or destruction. False on failure,
    // with errorCode() set.
    bool open(const char* path, Variants variants = Variants::loadable);
    // The same over `size` bytes at `data`, which the caller keeps alive and
    // unchanged while the decoder is open. As for Bmp::loadFromMemory, a
    // null `data` with a `size` of 0 is empty input.
    bool open(const unsigned char* data, std::size_t size, Variants variants = Variants::loadable);
#if defined(__cpp_lib_span)
    bool open(std::span<const unsigned char> data, Variants variants = Variants::loadable)
    {
        return open(data.data(), data.size(), variants);
    }
#endif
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
    // Bytes of one unpadded row of the image sampled every `step` pixels,
    // as PixelFormat::stored gives it.
    std::size_t rowBytes(std::int32_t step = 1) const noexcept;
    // The same in `format`: 4 bytes a pixel for rgba8; for stored, 0 when
    // only rgba8 decodes the file (see decodeRows).
    std::size_t rowBytes(std::int32_t step, PixelFormat format) const noexcept;
    // What the file is. After a refused open(), what its headers said as far
    // as they could be read; all zero when closed before any open().
    const BmpInfo& info() const noexcept;
    // Columns and rows of the image sampled every `step` pixels,
    // ceil(size / step); 0 when step < 1.
    std::int32_t sampledWidth(std::int32_t step) const noexcept;
    std::int32_t sampledHeight(std::int32_t step) const noexcept;

    // The outcome of the last call: BmpError::none after success.
    BmpError errorCode() const noexcept;
    const char* errorText() const noexcept;
    // The operating system's reason for a failure to open or read; empty otherwise.
    std::error_code systemError() const noexcept;
    // True after a decodeRows or decodeRect that filled pixels it decoded
    // with zeros because the file ended before them; for a run-length
    // stream (RLE8, and in rgba8 RLE4 and RLE24 too), after every band or
    // rectangle with pixels at or past the place where a stream without its
    // end-of-bitmap code ends (a stream ending at the end of a row counts
    // that row). False after any other call.
    bool incomplete() const noexcept;

    // True when bands cost least asked for bottom band first, each band's
    // rows above those of the band before: for a run-length stream, that is
    // RLE8 in either pixel format and, with Variants::all, RLE4 and OS/2
    // RLE24, which decode only to PixelFormat::rgba8 (so for a decoder opened
    // as Variants::loadable it is true exactly for RLE8, in both formats).
    // Then the decoder keeps only its place in the stream between bands,
    // and memory is one band and a 64 KiB chunk whatever the image's size.
    // A viewer that uploads bands as they come should ask for them in that
    // order:
    //
    //     for (std::int32_t end = decoder.height(); end > 0; end -= 64) {
    //         const std::int32_t first = std::max(0, end - 64);
    //         decoder.decodeRows(first, end - first, band.data(), band.size(), rowBytes);
    //         upload(first, end - first, band.data());
    //     }
    //
    // Any other order still decodes correctly, at the cost decodeRows
    // states. False for every other file, whose bands cost the same in any
    // order, and when closed.
    bool prefersBottomUp() const noexcept;

    // Decodes rows [firstRow, firstRow + rowCount) of the image sampled
    // every options.step pixels, top row first: row i goes to
    // out + i * stride, rowBytes(step, options.format) bytes of it, and the
    // rest of each stride is left untouched. Pixels the file does not supply
    // are 0: in rgba8, transparent black, as are pixels that RLE codes skip.
    // Needs an open decoder, 0 <= firstRow <= firstRow + rowCount <=
    // sampledHeight(step), stride >= rowBytes(step, format), and a non-null
    // `out` of outSize at least (rowCount - 1) * stride + rowBytes(step,
    // format) unless the rows hold no bytes; otherwise nothing is written
    // and the error is BmpError::invalidRows. PixelFormat::stored on a file
    // that Bmp::load refuses gives BmpError::rgbaOnly. A read error gives
    // BmpError::readFailed, with the rows partly written. Over a file, the
    // file's length, modification and change times are compared with those
    // seen at open once each band is read: a file rewritten, cut or
    // grown since (or whose change time moved, as a chmod or a rename over
    // its name moves it) fails the band with BmpError::fileChanged, rows
    // partly written, and every later band the same way. Uncompressed
    // images read only the bytes of the rows asked for. A run-length stream
    // (RLE8 in either format; RLE4 and RLE24 in rgba8) is decoded in stored
    // order: a band whose lowest stored row (bottom row first) lies above
    // every row asked for before decodes the stream on from where the last
    // band left it, holding only that place and a 64 KiB chunk of the stream
    // (see prefersBottomUp). The first band that goes back decodes the whole
    // stream again from its start into a buffer held until close(), which
    // every later band is cut from: dataSize() bytes in stored format, 4
    // bytes a pixel in rgba8. In rgba8 a first call for every row of the
    // picture (step 1) decodes a run-length stream straight into the
    // caller's rows, holding nothing.
    bool decodeRows(std::int32_t firstRow, std::int32_t rowCount, unsigned char* out, std::size_t outSize,
                    std::size_t stride, DecodeOptions options = {});
#if defined(__cpp_lib_span)
    bool decodeRows(std::int32_t firstRow, std::int32_t rowCount, std::span<unsigned char> out, std::size_t stride,
                    DecodeOptions options = {})
    {
        return decodeRows(firstRow, rowCount, out.data(), out.size(), stride, options);
    }
#endif

    // Decodes the rectangle of columns [firstColumn, firstColumn +
    // columnCount) and rows [firstRow, firstRow + rowCount) of the image
    // sampled every options.step pixels, as decodeRows does with whole rows:
    // row i of it goes to out + i * stride, columnCount pixels of the
    // format's size, the rest of each stride untouched, and it holds what
    // the same columns of decodeRows' rows hold. decodeRows(r, n, ...) is
    // decodeRect(0, sampledWidth(step), r, n, ...). Needs, besides the row
    // conditions of decodeRows, 0 <= firstColumn <= firstColumn +
    // columnCount <= sampledWidth(step), with stride and outSize measured
    // by the rectangle's rows; otherwise nothing is written and the error is
    // BmpError::invalidRows. Errors and file checks are those of decodeRows.
    // Uncompressed images read the rectangle's pixels of each of its rows
    // and, for step > 1, the bytes between them only in runs of at most 64
    // KiB (a pixel at a time when sampled pixels lie further apart), so
    // memory and reading follow the rectangle, not the width of the image.
    // The same holds in rgba8, where rectangles are read and expanded in
    // pieces as previews are.
    bool decodeRect(std::int32_t firstColumn, std::int32_t columnCount, std::int32_t firstRow,
                    std::int32_t rowCount, unsigned char* out, std::size_t outSize, std::size_t stride,
                    DecodeOptions options = {});
#if defined(__cpp_lib_span)
    bool decodeRect(std::int32_t firstColumn, std::int32_t columnCount, std::int32_t firstRow,
                    std::int32_t rowCount, std::span<unsigned char> out, std::size_t stride,
                    DecodeOptions options = {})
    {
        return decodeRect(firstColumn, columnCount, firstRow, rowCount, out.data(), out.size(), stride, options);
    }
#endif

private:
    struct State;
    // Reads and checks the header of an open source and keeps the source.
    bool start(std::unique_ptr<detail::ByteSource> source, Variants variants);

    std::unique_ptr<State> state_;
    BmpInfo info_;
    BmpError errorCode_ = BmpError::none;
    std::error_code systemError_;
    bool incomplete_ = false;
};

} // namespace imagecodec
