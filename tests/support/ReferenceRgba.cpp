// The reference decoder's every-variant half: each pixel read on its own,
// bit by bit where pixels are narrower than a byte, with 64-bit arithmetic
// and no code shared with the library.
#include "ReferenceBmp.h"

#include <cstdint>

namespace bmptest {

namespace {

using imagecodec::BmpError;

constexpr std::int64_t kInt32Max = 2147483647;
constexpr std::int64_t kInt32Min = -2147483647 - 1;
// Pictures of up to 67108864 pixels are decoded however little data follows; past that,
// referenceRgba first weighs the pixel count against what the data could fill.
constexpr std::int64_t kAlwaysAllowedPixels = std::int64_t{64} * 1024 * 1024;

// Reads past the end give 0 instead of failing, so a caller that must tell a cut file from real
// zeros asks has() first. The bytes are borrowed and must outlive the object.
class File {
public:
    File(const unsigned char* data, std::size_t size) : data_(data), size_(static_cast<std::int64_t>(size)) {}

    std::int64_t size() const { return size_; }
    bool has(std::int64_t at) const { return at >= 0 && at < size_; }
    // A byte, or 0 past the end.
    std::int64_t byte(std::int64_t at) const { return has(at) ? data_[static_cast<std::size_t>(at)] : 0; }
    std::int64_t u16(std::int64_t at) const { return byte(at) + byte(at + 1) * 256; }
    std::int64_t u32(std::int64_t at) const { return u16(at) + u16(at + 2) * 65536; }
    // A 32-bit value whose four bytes are all in the file, else 0.
    std::int64_t whole32(std::int64_t at) const { return has(at + 3) ? u32(at) : 0; }

private:
    const unsigned char* data_;
    std::int64_t size_;
};

// Two's complement by hand: 4294967295 becomes -1, and values below 2147483648 stay as they are.
std::int64_t signed32(std::int64_t v) { return v >= 2147483648 ? v - 4294967296 : v; }
std::int64_t signed16(std::int64_t v) { return v >= 32768 ? v - 65536 : v; }

// Lowest set bit and number of bits of a mask.
std::int64_t lowBit(std::int64_t mask)
{
    // Gives 32 for a zero mask, which is why channel and isContiguous deal with zero before
    // calling this.
    std::int64_t bit = 0;
    while (bit < 32 && ((mask >> bit) & 1) == 0) {
        bit = bit + 1;
    }
    return bit;
}

std::int64_t bitsOf(std::int64_t mask)
{
    std::int64_t n = 0;
    for (std::int64_t bit = 0; bit < 32; ++bit) {
        n = n + ((mask >> bit) & 1);
    }
    return n;
}

// The set bits must fill one unbroken span that starts at the lowest of them. 0x7C00 has low 10
// and n 5, so bits 10 to 14 match; 0x5 has low 0 and n 2, and fails at bit 1. A zero mask passes,
// as it stands for an absent channel.
bool isContiguous(std::int64_t mask)
{
    if (mask == 0) {
        return true;
    }
    const std::int64_t low = lowBit(mask);
    const std::int64_t n = bitsOf(mask);
    for (std::int64_t bit = 0; bit < 32; ++bit) {
        const bool inside = bit >= low && bit < low + n;
        if (inside != (((mask >> bit) & 1) == 1)) {
            return false;
        }
    }
    return true;
}

// A channel's 8-bit value: (v * 255 + max / 2) / max, max = 2^bits - 1.
std::int64_t channel(std::int64_t pixel, std::int64_t mask, std::int64_t absent)
{
    if (mask == 0) {
        return absent;
    }
    // Adding half of max rounds to nearest: for mask 0x7C00 a value of 16 gives (4080 + 15) / 31 =
    // 132. Even a 32-bit mask keeps value * 255 within 64 bits.
    const std::int64_t value = (pixel & mask) >> lowBit(mask);
    const std::int64_t max = (std::int64_t{1} << bitsOf(mask)) - 1;
    return (value * 255 + max / 2) / max;
}

// Cuts a declared range to the part inside the file: offset 90 and size 50 in a file of 100 bytes
// give size 10. If the range starts outside the file or has no positive size, the outputs keep the
// values they had.
void clip(std::int64_t offset, std::int64_t size, std::int64_t fileSize, std::int64_t& outOffset,
          std::int64_t& outSize)
{
    if (offset >= 0 && offset < fileSize && size > 0) {
        outOffset = offset;
        outSize = size < fileSize - offset ? size : fileSize - offset;
    }
}

// Refers to the caller's pixel vector, which must already hold width * height * 4 bytes. Flipping
// y here lets the decoders count rows from the bottom: in a 2 by 3 picture, pixel (1, 0) lands at
// byte ((3 - 1 - 0) * 2 + 1) * 4 = 20.
struct Picture {
    std::int64_t width;
    std::int64_t height;
    std::vector<unsigned char>& pixels;

    // Pixel (x, y), y counted from the bottom row, if inside the picture.
    void put(std::int64_t x, std::int64_t y, std::int64_t r, std::int64_t g, std::int64_t b, std::int64_t a)
    {
        if (x >= 0 && x < width && y >= 0 && y < height) {
            const std::int64_t at = ((height - 1 - y) * width + x) * 4;
            pixels[static_cast<std::size_t>(at)] = static_cast<unsigned char>(r);
            pixels[static_cast<std::size_t>(at + 1)] = static_cast<unsigned char>(g);
            pixels[static_cast<std::size_t>(at + 2)] = static_cast<unsigned char>(b);
            pixels[static_cast<std::size_t>(at + 3)] = static_cast<unsigned char>(a);
        }
    }
};

// Colours are kept red first. An index at or past entries is drawn as opaque black, so a short
// palette neither stops decoding nor leaves the pixel transparent.
struct Palette {
    std::int64_t colours[256][3] = {};
    std::int64_t entries = 0;

    void put(Picture& picture, std::int64_t x, std::int64_t y, std::int64_t index) const
    {
        if (index < entries) {
            picture.put(x, y, colours[index][0], colours[index][1], colours[index][2], 255);
        } else {
            picture.put(x, y, 0, 0, 0, 255);
        }
    }
};

// Run-length codes; returns the row (0 the bottom row) the stream ended in
// when that was before the end-of-bitmap code and before the image was full,
// else -1.
std::int64_t decodeRunLength(const File& file, std::int64_t offset, std::int64_t bitCount, std::int64_t compression,
                     const Palette& palette, Picture& picture)
{
    const bool rle24 = bitCount == 24;
    const bool rle4 = compression == 2;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t at = offset;
    // A delta can carry y beyond the top row. That ends the loop just as a full image does and
    // gives -1, so no row is then reported as cut.
    while (y < picture.height) {
        if (!file.has(at + 1)) {
            return y;
        }
        const std::int64_t count = file.byte(at);
        const std::int64_t code = file.byte(at + 1);
        if (count > 0) {
            if (rle24) {
                // A 24-bit run is four bytes, the count and then blue, green and red. If the
                // colour is cut short, none of the run is drawn.
                if (!file.has(at + 3)) {
                    return y;
                }
                for (std::int64_t k = 0; k < count; ++k) {
                    picture.put(x + k, y, file.byte(at + 3), file.byte(at + 2), file.byte(at + 1), 255);
                }
                at = at + 4;
            } else {
                for (std::int64_t k = 0; k < count; ++k) {
                    // A 4-bit run alternates the two halves of its byte, high half first: count 3
                    // with code 0x1F draws 1, 15, 1.
                    const std::int64_t index = rle4 ? (k % 2 == 0 ? code / 16 : code % 16) : code;
                    palette.put(picture, x + k, y, index);
                }
                at = at + 2;
            }
            // x may pass the right edge. Picture::put then drops the pixels, and nothing wraps to
            // the next row, since x goes back to 0 only at an end-of-line code.
            x = x + count;
            continue;
        }
        at = at + 2;
        if (code == 0) {
            x = 0;
            y = y + 1;
        } else if (code == 1) {
            return -1;
        } else if (code == 2) {
            if (!file.has(at + 1)) {
                return y;
            }
            // Pixels that a delta skips are not written and keep the transparent black the picture
            // was filled with.
            x = x + file.byte(at);
            y = y + file.byte(at + 1);
            at = at + 2;
        } else {
            // Bytes taken by the literal pixels, without padding: five 4-bit pixels take 3 bytes,
            // three 24-bit pixels take 9.
            std::int64_t bytes = code;
            if (rle4) {
                bytes = (code + 1) / 2;
            } else if (rle24) {
                bytes = code * 3;
            }
            // The end of the file is checked pixel by pixel, so the pixels before the cut are
            // still drawn.
            for (std::int64_t k = 0; k < code; ++k) {
                if (rle24) {
                    if (!file.has(at + k * 3 + 2)) {
                        return y;
                    }
                    picture.put(x + k, y, file.byte(at + k * 3 + 2), file.byte(at + k * 3 + 1), file.byte(at + k * 3),
                                255);
                } else if (rle4) {
                    if (!file.has(at + k / 2)) {
                        return y;
                    }
                    const std::int64_t pair = file.byte(at + k / 2);
                    palette.put(picture, x + k, y, k % 2 == 0 ? pair / 16 : pair % 16);
                } else {
                    if (!file.has(at + k)) {
                        return y;
                    }
                    palette.put(picture, x + k, y, file.byte(at + k));
                }
            }
            x = x + code;
            // Literals are padded to an even length, 3 bytes to 4 and 9 to 10. A missing pad byte
            // is not checked here; the next turn of the loop finds no code there and returns y.
            at = at + bytes + bytes % 2;
        }
    }
    return -1;
}

} // namespace

// The order of the checks is part of the expected outcome, because a file with several faults gets
// the error of the first one it fails. Header fields are stored as they are read, while the size
// and pixels are set after the last refusal.
ReferenceRgba referenceRgba(const unsigned char* data, std::size_t size)
{
    ReferenceRgba out;
    // Returns a copy of out with the fields gathered so far, so a refused file still reports the
    // header values read before the refusal.
    auto refuse = [&](BmpError error) {
        out.error = error;
        return out;
    };
    if (data == nullptr && size != 0) {
        return refuse(BmpError::noPath);
    }
    const File file(data, size);
    if (file.size() < 2) {
        return refuse(BmpError::tooShort);
    }
    if (file.byte(0) != 'B' || file.byte(1) != 'M') {
        return refuse(BmpError::badMagic);
    }
    if (file.size() < 18) {
        return refuse(BmpError::tooShort);
    }
    const std::int64_t headerSize = file.u32(14);
    if (headerSize != 12 && headerSize < 16) {
        return refuse(BmpError::unsupportedHeaderSize);
    }
    out.headerSize = headerSize;
    const bool core = headerSize == 12;
    // OS/2 2.x: 16 to 64 bytes, but not the Windows sizes among them.
    const bool os2 = !core && headerSize <= 64 && headerSize != 40 && headerSize != 52 && headerSize != 56;
    // A field of the info header, when the header and the file hold it.
    auto field = [&](std::int64_t at) { return at + 4 <= headerSize ? file.whole32(14 + at) : 0; };
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bitCount = 0;
    std::int64_t compression = 0;
    if (core) {
        if (file.size() < 26) {
            return refuse(BmpError::tooShort);
        }
        width = file.u16(18);
        height = file.u16(20);
        bitCount = signed16(file.u16(24));
    } else {
        // A header shorter than 24 bytes needs just its own length, 30 bytes of file for a 16-byte
        // header. Longer ones need 38, and later fields that the file lacks read as 0.
        const std::int64_t needed = 14 + headerSize < 38 ? 14 + headerSize : 38;
        if (file.size() < needed) {
            return refuse(BmpError::tooShort);
        }
        width = signed32(field(4));
        height = signed32(field(8));
        bitCount = file.has(29) ? signed16(file.u16(28)) : 0;
        compression = field(16);
    }
    const std::int64_t dataOffset = file.u32(10);
    out.bitCount = bitCount;
    out.compression = compression;
    out.topDown = height < 0;
    if (headerSize >= 124 && field(56) == 0x4D424544) {
        // The profile offset counts from the start of the info header, hence the added 14.
        clip(14 + field(112), field(116), file.size(), out.profileOffset, out.profileSize);
    }
    const bool bitFields = compression == 3 || compression == 6;
    // Compression 4 has two meanings: run-length codes at 24 bits, an embedded JPEG at other
    // depths.
    const bool rle = compression == 1 || compression == 2 || (compression == 4 && bitCount == 24);
    if (compression == 5 || (compression == 4 && bitCount != 24)) {
        // A declared size of 0 stands for the rest of the file. The range is stored before
        // refusing, so that the caller can still find the embedded image.
        const std::int64_t declared = field(20);
        clip(dataOffset, declared != 0 ? declared : file.size() - dataOffset, file.size(), out.embeddedOffset,
             out.embeddedSize);
        return refuse(compression == 5 ? BmpError::embeddedPng : BmpError::embeddedJpeg);
    }
    if (compression == 3 && bitCount == 1) {
        return refuse(BmpError::huffman);
    }
    if (compression > 6) {
        return refuse(BmpError::unsupportedCompression);
    }
    if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        return refuse(BmpError::unsupportedFormat);
    }
    if ((compression == 1 && bitCount != 8) || (compression == 2 && bitCount != 4) ||
        (bitFields && bitCount != 16 && bitCount != 32)) {
        return refuse(BmpError::unsupportedCompression);
    }
    if (width < 0 || height == kInt32Min) {
        return refuse(BmpError::invalidDimensions);
    }
    if (rle && height < 0) {
        return refuse(compression == 1 ? BmpError::topDownRle8 : BmpError::topDownCompressed);
    }

    // Masks: in a Windows header of 52 bytes or more (alpha from 56), else
    // right after the header; defaults for uncompressed 16 and 32 bits.
    std::int64_t* masks = out.masks;
    // Moves on by 4 for each mask read after the header, so that the palette search starts behind
    // the masks.
    std::int64_t paletteStart = 14 + headerSize;
    if (bitFields) {
        const std::int64_t count = compression == 6 ? 4 : 3;
        if (!os2 && headerSize >= 52) {
            masks[0] = field(40);
            masks[1] = field(44);
            masks[2] = field(48);
            if (headerSize >= 56) {
                masks[3] = field(52);
            } else if (count == 4) {
                // A 52-byte header has room for three masks, so with compression 6 the alpha mask
                // follows it.
                masks[3] = file.u32(paletteStart);
                paletteStart = paletteStart + 4;
            }
        } else {
            for (std::int64_t i = 0; i < count; ++i) {
                masks[i] = file.u32(paletteStart);
                paletteStart = paletteStart + 4;
            }
        }
        const std::int64_t pixelMax = bitCount == 16 ? 0xFFFF : 0xFFFFFFFF;
        for (std::int64_t i = 0; i < 4; ++i) {
            // Each mask must be one span of bits, fit the pixel and share no bit with the masks
            // before it. Zero masks pass all three tests.
            if (!isContiguous(masks[i]) || masks[i] > pixelMax) {
                return refuse(BmpError::badBitMasks);
            }
            for (std::int64_t j = 0; j < i; ++j) {
                if ((masks[i] & masks[j]) != 0) {
                    return refuse(BmpError::badBitMasks);
                }
            }
        }
    } else if (compression == 0 && bitCount == 16) {
        // Five bits per channel. Bit 15 belongs to no mask, and the zero alpha mask makes channel
        // return 255.
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (compression == 0 && bitCount == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
    }

    Palette palette;
    if (bitCount <= 8) {
        const std::int64_t entrySize = core ? 3 : 4;
        const std::int64_t most = std::int64_t{1} << bitCount;
        std::int64_t declared = most;
        if (headerSize < 36) {
            // No count field: entries up to the pixel data.
            if (dataOffset > paletteStart && (dataOffset - paletteStart) / entrySize < most) {
                // For example, a 12-byte header puts the palette at 26, so pixel data at 32 leaves
                // room for (32 - 26) / 3 = 2 entries. If the data does not start after the
                // palette, the full count stands.
                declared = (dataOffset - paletteStart) / entrySize;
            }
        } else if (field(32) != 0 && field(32) < most) {
            declared = field(32);
        }
        std::int64_t entries = 0;
        // Takes whole entries and stops at the first one the file cuts off, so entries can be
        // lower than declared.
        while (entries < declared && file.has(paletteStart + entries * entrySize + entrySize - 1)) {
            const std::int64_t at = paletteStart + entries * entrySize;
            palette.colours[entries][0] = file.byte(at + 2);
            palette.colours[entries][1] = file.byte(at + 1);
            palette.colours[entries][2] = file.byte(at);
            entries = entries + 1;
        }
        palette.entries = entries;
        out.paletteEntries = entries;
    }
    // Run-length images count as using alpha even without a mask, because skipped pixels stay
    // transparent.
    out.alphaUsed = masks[3] != 0 || rle;

    const std::int64_t rows = height < 0 ? -height : height;
    // Dividing tests the product without forming it; a zero width is let through and gives an
    // empty picture.
    if (width > 0 && rows > kInt32Max / width) {
        return refuse(BmpError::tooLarge);
    }
    const std::int64_t pixels = width * rows;
    const std::int64_t encodedLength = file.size() > dataOffset ? file.size() - dataOffset : 0;
    if (pixels > 0 && encodedLength == 0) {
        return refuse(BmpError::offsetBeyondEnd);
    }
    // Uncompressed data may fall short by a factor of four: 3000 bytes at 24 bits hold 1000 pixels
    // and allow 4000. Run-length data is granted 256 pixels a byte.
    const std::int64_t fillable = rle ? encodedLength * 256 : encodedLength * 32 / bitCount;
    if (pixels > kAlwaysAllowedPixels && pixels > fillable) {
        return refuse(BmpError::dataTooShort);
    }

    out.width = static_cast<std::int32_t>(width);
    out.height = static_cast<std::int32_t>(rows);
    out.pixels.assign(static_cast<std::size_t>(pixels * 4), 0);
    out.rowIncomplete.assign(static_cast<std::size_t>(rows), false);
    Picture picture{width, rows, out.pixels};
    if (pixels == 0) {
        return out;
    }
    if (rle) {
        // The rows from where the data ran out on, the stored order being bottom up.
        const std::int64_t ranOut = decodeRunLength(file, dataOffset, bitCount, compression, palette, picture);
        // A result of -1 skips the loop. With 5 rows and ranOut 2, image rows 2, 1 and 0 are
        // marked.
        for (std::int64_t y = ranOut; y >= 0 && y < rows; ++y) {
            out.rowIncomplete[static_cast<std::size_t>(rows - 1 - y)] = true;
        }
        return out;
    }
    // Rounds up to whole bytes before the padding to four: 10 pixels of 1 bit take 2 bytes in a
    // stride of 4.
    std::int64_t lineBytes = (width * bitCount + 7) / 8;
    std::int64_t stride = lineBytes;
    while (stride % 4 != 0) {
        stride = stride + 1;
    }
    for (std::int64_t y = 0; y < rows; ++y) {
        // y counts from the bottom; the stored row is y unless top-down.
        const std::int64_t stored = height < 0 ? rows - 1 - y : y;
        const std::int64_t rowStart = dataOffset + stored * stride;
        // Tests the last pixel byte and not the padding, so a file that ends without its final
        // padding still has a complete row.
        if (!file.has(rowStart + lineBytes - 1)) {
            out.rowIncomplete[static_cast<std::size_t>(rows - 1 - y)] = true;
        }
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t firstBit = x * bitCount;
            // A pixel that is partly cut off is not drawn, since File would fill its missing bytes
            // with zeros. Later pixels lie further on, so the row can stop there.
            const std::int64_t lastByte = rowStart + (firstBit + bitCount - 1) / 8;
            if (!file.has(lastByte)) {
                break;  // stays transparent black
            }
            if (bitCount <= 8) {
                const std::int64_t value = file.byte(rowStart + firstBit / 8);
                // The leftmost pixel sits in the highest bits: at 2 bits, pixel 1 starts at bit 2
                // and is shifted down by 8 - 2 - 2 = 4.
                const std::int64_t shift = 8 - bitCount - firstBit % 8;
                palette.put(picture, x, y, (value >> shift) & ((1 << bitCount) - 1));
            } else if (bitCount == 24) {
                const std::int64_t at = rowStart + x * 3;
                picture.put(x, y, file.byte(at + 2), file.byte(at + 1), file.byte(at), 255);
            } else {
                const std::int64_t value = bitCount == 16 ? file.u16(rowStart + x * 2) : file.u32(rowStart + x * 4);
                picture.put(x, y, channel(value, masks[0], 0), channel(value, masks[1], 0), channel(value, masks[2], 0),
                            channel(value, masks[3], 255));
            }
        }
    }
    return out;
}

} // namespace bmptest
