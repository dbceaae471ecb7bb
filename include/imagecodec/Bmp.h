// The image codec: an in-memory bitmap record that reads BMP files.
//
// Rows in memory run from the top row of the image to the bottom row, packed
// without padding. `pixels` keeps each pixel's bytes in the file's order (blue
// first for 24 and 32 bits); `rgbPixels` holds the same rows red first.
#pragma once

#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iosfwd>
#include <memory>
#if __has_include(<span>)
#include <span>  // the overloads taking std::span need C++20; the rest is C++17
#endif
#include <string>
#include <system_error>
#include <vector>

namespace imagecodec {

namespace detail {

class ByteSource;

// Releases a record's storage: from the C heap, or a mapping of `mappedBytes`.
struct BufferRelease {
    std::size_t mappedBytes = 0;
    void operator()(unsigned char* p) const noexcept;
};

} // namespace detail

class Bmp {
public:
    Bmp();
    // Copies both buffers. Assignment gives the strong guarantee: if an
    // allocation fails, the record is as it was.
    Bmp(const Bmp& other);
    Bmp& operator=(const Bmp& other);
    // Takes the buffers over without copying and leaves `other` empty, as
    // after reset().
    Bmp(Bmp&& other) noexcept;
    Bmp& operator=(Bmp&& other) noexcept;
    ~Bmp() = default;

    // Returns the record to the empty state: zero sizes, no buffers, "No
    // error.", not incomplete.
    void reset();

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t bitCount() const { return bitCount_; }
    // Bytes of pixel data without row padding; both buffers hold exactly this many.
    std::int32_t dataSize() const { return dataSize_; }
    // The record's own storage, or null when the record is empty.
    unsigned char* pixels() { return pixels_.get(); }
    const unsigned char* pixels() const { return pixels_.get(); }
    unsigned char* rgbPixels() { return rgbPixels_.get(); }
    const unsigned char* rgbPixels() const { return rgbPixels_.get(); }
    // A fixed sentence ending in a full stop; "No error." after success.
    const std::string& errorText() const { return errorText_; }
    // The same outcome as a constant: BmpError::none after success.
    BmpError errorCode() const { return errorCode_; }
    // The operating system's reason when opening, reading or writing a file
    // failed (for example std::errc::no_such_file_or_directory); empty otherwise.
    std::error_code systemError() const { return systemError_; }
    // True after a load that filled pixels with zeros because the file ended
    // before the image did, or because an RLE8 stream ended without its
    // end-of-bitmap code; such a load still succeeds. False otherwise.
    bool incomplete() const { return incomplete_; }

    // Prints a five-line summary and an empty line, then flushes.
    void report(std::ostream& out) const;
    void report() const;

    // Reads an uncompressed 8-, 16-, 24- or 32-bit or an RLE8 BMP file.
    // On failure the record is empty and errorText() names the reason.
    bool load(const char* path);
    // The same for the `size` bytes at `data`, with the same results and
    // texts as load() on a file holding those bytes. A null `data` with a
    // `size` of 0 is empty input, as an empty file is (BmpError::tooShort);
    // with any other size it gives BmpError::noPath.
    bool loadFromMemory(const unsigned char* data, std::size_t size);
#if defined(__cpp_lib_span)
    bool loadFromMemory(std::span<const unsigned char> data) { return loadFromMemory(data.data(), data.size()); }
#endif

    // Writes `pixels` (width x height x bytesPerPixel bytes, top row first,
    // unpadded, red first for 3 and 4 bytes per pixel) as an uncompressed BMP
    // file, with a grey palette for 1 byte per pixel. `pixelsSize` is the size
    // of the caller's buffer. Sets only the outcome (errorText(), errorCode(),
    // systemError()). `path` is opened as open(path, O_WRONLY | O_CREAT)
    // would open it, links included; the new content is written beside the
    // file it names, without a name, and takes that name only when complete,
    // with the old file's owner, group, mode and ACL as they are then, so a
    // failure leaves any existing file untouched. Only where a new file may
    // not keep owner, group, ACL or hard links, or cannot take the name (a
    // folder that takes no new file or rename, a target another mount
    // covers), is the file written in place instead, as a plain open would.
    bool store(const char* path, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
               const unsigned char* pixels, std::size_t pixelsSize);
#if defined(__cpp_lib_span)
    // The same for the bytes of `pixels`. A span is never absent: an empty
    // one is a buffer smaller than any image.
    bool store(const char* path, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
               std::span<const unsigned char> pixels)
    {
        static const unsigned char noPixels = 0;
        return store(path, width, height, bytesPerPixel, pixels.empty() ? &noPixels : pixels.data(), pixels.size());
    }
#endif

    // The bytes store() would write for the same arguments, into `out`,
    // with the same checks, texts and outcome (a null `pixels` gives
    // BmpError::noFileName, as for store). `out` is replaced only on
    // success. Throws std::bad_alloc where the file's bytes cannot be had,
    // `out` then as it was.
    bool storeToMemory(std::vector<unsigned char>& out, std::int32_t width, std::int32_t height,
                       std::int32_t bytesPerPixel, const unsigned char* pixels, std::size_t pixelsSize);
#if defined(__cpp_lib_span)
    bool storeToMemory(std::vector<unsigned char>& out, std::int32_t width, std::int32_t height,
                       std::int32_t bytesPerPixel, std::span<const unsigned char> pixels)
    {
        static const unsigned char noPixels = 0;
        return storeToMemory(out, width, height, bytesPerPixel, pixels.empty() ? &noPixels : pixels.data(),
                             pixels.size());
    }
#endif

private:
    // Storage of at least one byte, so that a loaded record always has both
    // buffers even when dataSize is 0.
    using Buffer = std::unique_ptr<unsigned char[], detail::BufferRelease>;

    // The rest of load() and loadFromMemory() once the source is open.
    bool loadFrom(detail::ByteSource& source);

    // Records an outcome: the code, its sentence and the system's reason.
    bool setOutcome(BmpError error, std::error_code systemError = {});
    // Empties the record and records the failure; returns false.
    bool fail(BmpError error, std::error_code systemError = {});

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t bitCount_ = 0;
    std::int32_t dataSize_ = 0;
    Buffer pixels_;
    Buffer rgbPixels_;
    std::string errorText_;
    BmpError errorCode_ = BmpError::none;
    std::error_code systemError_;
    bool incomplete_ = false;
};

// Standalone operations on byte buffers. Each takes the size of every buffer
// it is given and never reads or writes past it; an absent (null) buffer or a
// negative or overflowing count makes it do nothing.

// Decodes an RLE8 stream into `out` as one contiguous run of bytes:
// end-of-line and delta codes are consumed without moving the output position,
// and runs and literals are cut off at the end of `out`. True only when the
// end-of-bitmap code is reached.
bool expandRle8(const unsigned char* encoded, std::size_t encodedSize, unsigned char* out, std::size_t outSize);

// Exchanges row i and row height - 1 - i of `height` rows of
// width x bytesPerPixel bytes.
void flipRows(unsigned char* rows, std::size_t rowsSize, std::int32_t width, std::int32_t height,
              std::int32_t bytesPerPixel);

// Exchanges the first and third byte of every pixel of `bytesPerPixel` (3 or
// more) bytes; does nothing unless dataSize is a multiple of bytesPerPixel.
void exchangeRedBlue(unsigned char* bytes, std::int32_t dataSize, std::int32_t bytesPerPixel);

// How many of the 256 byte values occur in the first dataSize bytes.
std::int32_t countDistinctValues(const unsigned char* bytes, std::int32_t dataSize);

// Writes grey entries (i, i, i, 0), i taken modulo 256, while 4 x i <
// paletteSize; a size that is not a multiple of 4 ends inside the last entry.
void fillGreyPalette(unsigned char* palette, std::int32_t paletteSize);

} // namespace imagecodec
