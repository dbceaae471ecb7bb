/*
 * Turns the start of a BMP file into a checked VariantLayout for decoding and a BmpInfo for
 * reporting. readVariantLayout drives it: it reads the headers into one zeroed buffer, classifies
 * them by size, resolves the encoding, then has the masks, the palette and the row format worked
 * out in that order. Each step needs the one before, since the palette starts where the masks end
 * and the row format depends on the masks. BmpInfo is filled along the way, so a refusal still
 * leaves what was learnt up to that point. The size and data checks come last.
 */
#include "VariantHeader.h"

#include "BmpFormat.h"
#include "ByteReader.h"
#include "CheckedMath.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace imagecodec::detail {

namespace {

// The file header, the longest known info header and four masks after it.
constexpr std::size_t kHeadBytes = kInfoHeaderStart + kV5Size + 16;
// The first read: the file header and a 40-byte info header.
constexpr std::size_t kFirstRead = kInfoHeaderStart + kInfoSize;

HeaderKind kindOf(std::uint32_t size)
{
    // The exact sizes must be matched before the range test below: 40, 52 and 56 also lie under
    // kOs2MaxSize and would otherwise count as OS/2. A size of 48 or 64 does end up as os2, while
    // 100 falls through to v3 and 200 to v5.
    switch (size) {
    case kCoreSize: return HeaderKind::core;
    case kInfoSize: return HeaderKind::info;
    case kV2Size: return HeaderKind::v2;
    case kV3Size: return HeaderKind::v3;
    case kV4Size: return HeaderKind::v4;
    case kV5Size: return HeaderKind::v5;
    default: break;
    }
    if (size <= kOs2MaxSize) {
        return HeaderKind::os2;
    }
    // Longer headers of no known size hold the fields of the longest known
    // header they cover.
    return size >= kV5Size ? HeaderKind::v5 : size >= kV4Size ? HeaderKind::v4 : HeaderKind::v3;
}

// OS/2 2.x files reuse two codes; which one is meant shows in the depth.
Encoding encodingOf(std::uint32_t compression, std::int32_t bitCount)
{
    // The depth decides only for codes 3 and 4: code 3 is huffman1d at 1 bit and bitFields at any
    // other depth, code 4 is rle24 at 24 bits and jpeg otherwise. Whether the depth suits the
    // encoding is checked later by the caller.
    switch (compression) {
    case kBiRgb: return Encoding::rgb;
    case kBiRle8: return Encoding::rle8;
    case kBiRle4: return Encoding::rle4;
    case kBiBitFields: return bitCount == 1 ? Encoding::huffman1d : Encoding::bitFields;
    case kBiJpeg: return bitCount == 24 ? Encoding::rle24 : Encoding::jpeg;
    case kBiPng: return Encoding::png;
    case kBiAlphaBitFields: return Encoding::alphaBitFields;
    default: return Encoding::unknown;
    }
}

// The part of [offset, offset + size) inside a file of `fileSize` bytes.
ByteRange clipped(std::int64_t offset, std::int64_t size, std::int64_t fileSize)
{
    // Returning early for an offset at or past the end keeps the subtraction below positive.
    // Offset 100 with size 50 in a file of 120 bytes gives 20 bytes; offset 120 gives an empty
    // range.
    if (offset < 0 || offset >= fileSize || size <= 0) {
        return {};
    }
    return {static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(std::min(size, fileSize - offset))};
}

// The bytes of the headers as read, and the masks after a short header:
// bytes never read are 0.
class Fields {
public:
    Fields(const unsigned char* bytes, std::size_t size, std::uint32_t headerSize)
        : bytes_(bytes), in_(bytes, size), headerSize_(headerSize)
    {
    }
    // A field of the info header; 0 when the header is too short to hold it.
    std::uint32_t u32(std::uint32_t field) const
    {
        // The test is against the size the header declares, so bytes that follow a short header,
        // such as masks or palette entries, are not mistaken for its fields. A 16-byte header
        // yields 0 for the compression at offset 16, which is kBiRgb.
        return field + 4 <= headerSize_ ? in_.u32(kInfoHeaderStart + field) : 0;
    }
    std::uint16_t u16(std::uint32_t field) const
    {
        return field + 2 <= headerSize_ ? in_.u16(kInfoHeaderStart + field) : 0;
    }
    // A 32-bit value at a file offset in the buffer of kHeadBytes.
    std::uint32_t at(std::int64_t offset) const
    {
        // Spans the whole buffer and not just the length known at construction, because readMasks
        // puts the masks into the buffer after this object was made.
        return ByteReader(bytes_, kHeadBytes).u32(static_cast<std::size_t>(offset));
    }

private:
    // Not owned: the buffer must outlive this object, and later writes to it show through at().
    const unsigned char* bytes_;
    ByteReader in_;
    std::uint32_t headerSize_;
};

// Masks after the header are read into `head`, which holds kHeadBytes.
BmpError readMasks(ByteSource& source, unsigned char* head, const Fields& fields, std::uint32_t headerSize,
                   HeaderKind kind, std::int32_t bitCount, Encoding encoding, BmpInfo& info, std::int64_t& masksEnd)
{
    // Moves on by 4 for each mask taken from behind the header, so it ends where a palette would
    // start. With a 40-byte header and three masks it goes from 54 to 66.
    masksEnd = kInfoHeaderStart + headerSize;
    Masks masks = {};
    if (encoding == Encoding::bitFields || encoding == Encoding::alphaBitFields) {
        // A 64-byte OS/2 header is long enough to cover the mask offsets, but its bytes there are
        // not taken as masks; its masks are read from behind the header.
        const bool inHeader = kind != HeaderKind::os2 && headerSize >= kV2Size;
        // Only headers of up to 56 bytes have masks after them.
        if (headerSize <= kOs2MaxSize && source.readAt(head + masksEnd, 16, masksEnd) < 0) {
            return BmpError::readFailed;
        }
        const int count = encoding == Encoding::alphaBitFields ? 4 : 3;
        if (inHeader) {
            masks[0] = fields.u32(kFieldRedMask);
            masks[1] = fields.u32(kFieldGreenMask);
            masks[2] = fields.u32(kFieldBlueMask);
            // An alpha mask in the header is honoured, as browsers do.
            if (headerSize >= kV3Size) {
                masks[3] = fields.u32(kFieldAlphaMask);
            } else if (count == 4) {
                // A 52-byte header has room for three masks only, so with alphaBitFields the
                // fourth is the first value after the header, at file offset 66.
                masks[3] = fields.at(masksEnd);
                masksEnd += 4;
            }
        } else {
            for (int i = 0; i < count; ++i) {
                masks[i] = fields.at(masksEnd);
                masksEnd += 4;
            }
        }
    } else if (encoding == Encoding::rgb) {
        defaultMasks(bitCount, masks);
    }
    info.redMask = masks[0];
    info.greenMask = masks[1];
    info.blueMask = masks[2];
    info.alphaMask = masks[3];
    // Only masks that came from the file need checking; the defaults and the zeros of the other
    // encodings skip it.
    if (encoding != Encoding::bitFields && encoding != Encoding::alphaBitFields) {
        return BmpError::none;
    }
    return checkMasks(masks, bitCount);
}

// Loads the palette for depths up to 8 bits. Above that the entry count is 0 and the palette
// fields of `info` keep their reset values. `info` reports the entries readPalette says it read,
// which need not be the number declared.
BmpError readPaletteOf(ByteSource& source, const Fields& fields, std::uint32_t headerSize, HeaderKind kind,
                       std::int32_t bitCount, std::int64_t paletteStart, std::int64_t dataOffset,
                       VariantLayout& layout, BmpInfo& info)
{
    const std::int64_t entrySize = kind == HeaderKind::core ? kCoreEntrySize : kEntrySize;
    // Tells a header too short to hold the count from one that states 0, since fields.u32 returns
    // 0 for both.
    const bool hasCount = headerSize >= kFieldClrUsed + 4;
    const std::int64_t entries =
        bitCount > 8 ? 0
                     : declaredEntries(bitCount, hasCount, fields.u32(kFieldClrUsed), paletteStart, dataOffset, entrySize);
    std::int64_t read = 0;
    if (const BmpError error = readPalette(source, paletteStart, entries, entrySize, layout.palette, read);
        error != BmpError::none) {
        return error;
    }
    if (bitCount <= 8) {
        info.paletteEntries = static_cast<std::uint32_t>(read);
        info.paletteEntrySize = static_cast<std::uint32_t>(entrySize);
    }
    return BmpError::none;
}

// Needs the masks already stored in `info`. Depths other than 32 are settled by bit count alone;
// 32-bit rows get a direct format only when the colour masks are the default ones and alpha is
// either absent or the top byte. Any other combination goes through the general masks32.
RowFormat rowFormatOf(const VariantLayout& layout, const BmpInfo& info)
{
    switch (layout.bitCount) {
    case 1: return RowFormat::palette1;
    case 2: return RowFormat::palette2;
    case 4: return RowFormat::palette4;
    case 8: return RowFormat::palette8;
    case 24: return RowFormat::bgr;
    case 16: return RowFormat::masks16;
    default: break;
    }
    if (info.redMask == kDefault32Red && info.greenMask == kDefault32Green && info.blueMask == kDefault32Blue) {
        if (info.alphaMask == 0) {
            return RowFormat::bgrx;
        }
        if (info.alphaMask == 0xFF000000U) {
            return RowFormat::bgra;
        }
    }
    return RowFormat::masks32;
}

} // namespace

// `layout` is complete only when BmpError::none is returned; refusals can leave it partly filled.
// Embedded PNG and JPEG data is also returned as an error, with its place in info.embedded.
BmpError readVariantLayout(ByteSource& source, VariantLayout& layout, BmpInfo& info)
{
    info = BmpInfo{};
    // The header is read as the loader reads it, then the rest of a longer one.
    unsigned char head[kHeadBytes] = {};
    std::int64_t length = source.readAt(head, kFirstRead, 0);
    if (length < 0) {
        return BmpError::readFailed;
    }
    ByteReader in(head, static_cast<std::size_t>(length));
    if (!in.has(0, 2)) {
        return BmpError::tooShort;
    }
    if (in.u8(0) != 'B' || in.u8(1) != 'M') {
        return BmpError::badMagic;
    }
    if (!in.has(kInfoHeaderStart, 4)) {
        return BmpError::tooShort;
    }
    const std::uint32_t headerSize = in.u32(kInfoHeaderStart);
    // Sizes 13 to 15 and those below 12 are refused, so from here every header is either the core
    // one or holds at least width, height and bit count.
    if (headerSize != kCoreSize && headerSize < kOs2MinSize) {
        return BmpError::unsupportedHeaderSize;
    }
    // Capped at 124 bytes, which keeps the second read inside `head` whatever size the file
    // claims. A 124-byte header ends at 138, so 84 bytes follow the first 54. If the first read
    // came up short, the file has already ended and no second read is tried.
    const std::int64_t headerEnd = kInfoHeaderStart + std::min(headerSize, kV5Size);
    if (length == static_cast<std::int64_t>(kFirstRead) && headerEnd > length) {
        const std::int64_t more = source.readAt(head + length, static_cast<std::size_t>(headerEnd - length), length);
        if (more < 0) {
            return BmpError::readFailed;
        }
        length += more;
        in = ByteReader(head, static_cast<std::size_t>(length));
    }
    const HeaderKind kind = kindOf(headerSize);
    info.headerSize = headerSize;
    info.kind = kind;
    const Fields fields(head, static_cast<std::size_t>(length), headerSize);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int32_t bitCount = 0;
    std::uint32_t compression = kBiRgb;
    if (kind == HeaderKind::core) {
        if (!in.has(0, kInfoHeaderStart + kCoreSize)) {
            return BmpError::tooShort;
        }
        width = fields.u16(kCoreFieldWidth);
        height = fields.u16(kCoreFieldHeight);
        // Going through a signed 16-bit value makes counts such as 0xFFFF negative; the list of
        // allowed depths further down rejects them.
        bitCount = static_cast<std::int16_t>(fields.u16(kCoreFieldBitCount));
    } else {
        // A header cut off by the end of the file still passes if the first kInfoHeaderBytesUsed
        // bytes of the file are present.
        if (!in.has(0, std::min<std::size_t>(kInfoHeaderStart + headerSize, kInfoHeaderBytesUsed))) {
            return BmpError::tooShort;
        }
        width = static_cast<std::int32_t>(fields.u32(kFieldWidth));
        height = static_cast<std::int32_t>(fields.u32(kFieldHeight));
        bitCount = static_cast<std::int16_t>(fields.u16(kFieldBitCount));
        compression = fields.u32(kFieldCompression);
    }
    const std::int64_t fileSize = source.size();
    const Encoding encoding = encodingOf(compression, bitCount);
    const std::int64_t dataOffset = in.u32(10);
    info.bitCount = bitCount;
    info.compression = compression;
    info.encoding = encoding;
    info.topDown = height < 0;
    if (headerSize >= kV5Size && fields.u32(kFieldCsType) == kProfileEmbedded) {
        // The profile offset counts from the info header, hence the added 14; the range is clipped
        // to the file.
        info.profile = clipped(kInfoHeaderStart + fields.u32(kFieldProfileData), fields.u32(kFieldProfileSize),
                               fileSize);
    }
    if (encoding == Encoding::png || encoding == Encoding::jpeg) {
        const std::uint32_t declared = fields.u32(kFieldSizeImage);
        // A declared size of 0 means everything from the data offset to the end of the file. If
        // the offset lies past the end, the negative size makes clipped return an empty range.
        info.embedded = clipped(dataOffset, declared != 0 ? declared : fileSize - dataOffset, fileSize);
        return encoding == Encoding::png ? BmpError::embeddedPng : BmpError::embeddedJpeg;
    }
    if (encoding == Encoding::huffman1d) {
        return BmpError::huffman;
    }
    if (encoding == Encoding::unknown) {
        return BmpError::unsupportedCompression;
    }
    if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        return BmpError::unsupportedFormat;
    }
    // rle24 needs no depth test here, as encodingOf yields it only at 24 bits.
    const bool fits = (encoding == Encoding::rgb) || (encoding == Encoding::rle8 && bitCount == 8) ||
                      (encoding == Encoding::rle4 && bitCount == 4) || encoding == Encoding::rle24 ||
                      ((encoding == Encoding::bitFields || encoding == Encoding::alphaBitFields) &&
                       (bitCount == 16 || bitCount == 32));
    if (!fits) {
        return BmpError::unsupportedCompression;
    }
    // The lowest 32-bit height has no positive counterpart in 32 bits. Zero width or height is let
    // through and handled below as an image without pixels.
    if (width < 0 || height == std::numeric_limits<std::int32_t>::min()) {
        return BmpError::invalidDimensions;
    }
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    layout.topDown = height < 0;
    layout.bitCount = bitCount;
    layout.encoding = encoding;
    // runLength() looks at layout.encoding, so this must come after the assignments above.
    if (layout.topDown && layout.runLength()) {
        return encoding == Encoding::rle8 ? BmpError::topDownRle8 : BmpError::topDownCompressed;
    }
    std::int64_t masksEnd = 0;
    if (const BmpError error = readMasks(source, head, fields, headerSize, kind, bitCount, encoding, info, masksEnd);
        error != BmpError::none) {
        return error;
    }
    if (const BmpError error = readPaletteOf(source, fields, headerSize, kind, bitCount, masksEnd, dataOffset, layout, info);
        error != BmpError::none) {
        return error;
    }
    info.alphaUsed = info.alphaMask != 0 || layout.runLength();
    setMaskChannel(layout.masks.channels[0], info.redMask, 0);
    setMaskChannel(layout.masks.channels[1], info.greenMask, 0);
    setMaskChannel(layout.masks.channels[2], info.blueMask, 0);
    setMaskChannel(layout.masks.channels[3], info.alphaMask, 255);
    layout.rowFormat = rowFormatOf(layout, info);

    std::int64_t pixels = 0;
    // 65536 x 32768 is 2147483648 pixels, one more than kMaxPixels, and is refused.
    if (!checkedMul(layout.width, layout.height, pixels) || pixels > kMaxPixels) {
        return BmpError::tooLarge;
    }
    RowGeometry rows;
    if (!rowGeometry(layout.width, layout.height, bitCount, rows)) {
        return BmpError::tooLarge;
    }
    layout.lineBytes = rows.lineBytes;
    layout.storedLineBytes = rows.storedLineBytes;
    layout.dataOffset = dataOffset;
    layout.encodedLength = std::max<std::int64_t>(fileSize - dataOffset, 0);
    // An image without pixels needs no data, so it is accepted before the offset is compared with
    // the file's end.
    if (pixels == 0) {
        return BmpError::none;
    }
    if (layout.encodedLength == 0) {
        return BmpError::offsetBeyondEnd;
    }
    std::int64_t fillable = 0;
    const bool counted = layout.runLength()
                             ? checkedMul(layout.encodedLength, kMaxRunLengthExpansion, fillable)
                             : checkedMul(layout.encodedLength, kMaxStoredExpansion * 8, fillable);
    // The stored bound was counted in bits and becomes pixels here; the run-length bound is in
    // pixels already. For 10000 x 10000 pixels at 24 bits, 75,000,000 bytes are enough, against
    // 390,625 bytes for a run-length stream. The depth is one of the allowed ones by now, so never
    // 0.
    if (!layout.runLength()) {
        fillable /= bitCount;
    }
    // If the multiplication overflowed, `counted` is false and the image passes: data that long
    // exceeds what kMaxPixels could need.
    if (counted && pixels > kAlwaysAllowedPixels && pixels > fillable) {
        return BmpError::dataTooShort;
    }
    return BmpError::none;
}

} // namespace imagecodec::detail
