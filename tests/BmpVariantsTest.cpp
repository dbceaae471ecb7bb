// Every-variant decoding to RGBA: each variant's colours, run-length codes
// and what they skip, refusals with their sentences, what info() reports,
// bands and previews, and the one-call RgbaImage. Expected pixels are worked
// out by hand; each file is also held to the reference decoder, so that the
// oracle the fuzz target trusts is checked against the same hand results.
#include "BmpBuilder.h"
#include "ReferenceBmp.h"
#include "imagecodec/BitMasks.h"
#include "imagecodec/RgbaRows.h"
#include "VariantBuilder.h"
#include "imagecodec/VariantHeader.h"
#include "imagecodec/Bmp.h"
#include "imagecodec/BmpDecoder.h"
#include "imagecodec/RgbaImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bmptest::Bytes;
using bmptest::VariantFields;
using imagecodec::BmpDecoder;
using imagecodec::BmpError;
using imagecodec::DecodeOptions;
using imagecodec::Encoding;
using imagecodec::HeaderKind;
using imagecodec::PixelFormat;
using imagecodec::PixelOrder;
using imagecodec::Variants;
namespace detail = imagecodec::detail;

constexpr DecodeOptions kRgba{PixelOrder::redFirst, 1, PixelFormat::rgba8};

// An RGBA pixel as 0xRRGGBBAA.
using Pixels = std::vector<std::uint32_t>;

Bytes rgbaBytes(const Pixels& pixels)
{
    Bytes out;
    for (const std::uint32_t p : pixels) {
        out.insert(out.end(), {static_cast<unsigned char>(p >> 24), static_cast<unsigned char>(p >> 16),
                               static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)});
    }
    return out;
}

// The whole picture as the decoder gives it in rgba8; empty when it refuses.
Bytes decodeAll(const Bytes& file, Variants variants = Variants::all)
{
    BmpDecoder decoder;
    if (!decoder.open(file.data(), file.size(), variants)) {
        return {};
    }
    const std::size_t rowBytes = decoder.rowBytes(1, PixelFormat::rgba8);
    Bytes out(rowBytes * static_cast<std::size_t>(decoder.height()));
    EXPECT_TRUE(decoder.decodeRows(0, decoder.height(), out.data(), out.size(), rowBytes, kRgba))
        << decoder.errorText();
    return out;
}

Bytes le16(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (const std::uint32_t v : values) {
        out.insert(out.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
    }
    return out;
}

Bytes le32(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (const std::uint32_t v : values) {
        out.insert(out.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                               static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)});
    }
    return out;
}

VariantFields fields(std::uint32_t headerSize, std::int32_t width, std::int32_t height, std::int16_t bitCount,
                     std::uint32_t compression = detail::kBiRgb)
{
    VariantFields f;
    f.headerSize = headerSize;
    f.width = width;
    f.height = height;
    f.bitCount = bitCount;
    f.compression = compression;
    return f;
}

VariantFields withPalette(VariantFields f, const std::vector<std::uint32_t>& colours, std::uint32_t clrUsed = 0)
{
    f.palette = bmptest::paletteOf(colours, f.headerSize == detail::kCoreSize ? 3 : 4);
    f.clrUsed = clrUsed;
    return f;
}

VariantFields withMasks(VariantFields f, std::vector<std::uint32_t> masks, bool after)
{
    f.masks = std::move(masks);
    f.masksAfter = after;
    return f;
}

constexpr std::uint32_t kRed = 0xFF0000FF;
constexpr std::uint32_t kBlue = 0x0000FFFF;
constexpr std::uint32_t kGreen = 0x00FF00FF;
constexpr std::uint32_t kBlack = 0x000000FF;    // opaque
constexpr std::uint32_t kSkipped = 0x00000000;  // transparent black

struct VariantCase {
    const char* name;
    VariantFields fields;
    Bytes data;         // stored pixel data
    Pixels expected;    // top row first
};

TEST(BmpVariants, EachVariantDecodesToItsColours)
{
    const std::vector<std::uint32_t> rgb = {0xFF0000, 0x0000FF, 0x00FF00, 0x102030};
    const std::vector<VariantCase> cases = {
        {"1 bit: highest bit first, rows bottom first and padded",
         withPalette(fields(40, 3, 2, 1), {0xFF0000, 0x0000FF}, 2),
         {0xA0, 0, 0, 0, 0x60, 0xFF, 0xFF, 0xFF},
         {kRed, kBlue, kBlue, kBlue, kRed, kBlue}},
        {"2 bits", withPalette(fields(40, 3, 1, 2), rgb), {0xE4, 0, 0, 0}, {0x102030FF, kGreen, kBlue}},
        {"4 bits: an index past a short palette is opaque black",
         withPalette(fields(40, 3, 1, 4), {0xFF0000, 0x0000FF}, 2),
         {0x01, 0x50, 0, 0},
         {kRed, kBlue, kBlack}},
        {"8 bits, core header: 3-byte entries up to the pixel data",
         withPalette(fields(12, 2, 1, 8), {0xFF0000, 0x0000FF}),
         {1, 0, 0, 0},
         {kBlue, kRed}},
        {"8 bits, OS/2 2.x header of 16 bytes", withPalette(fields(16, 2, 1, 8), rgb), {3, 2, 0, 0},
         {0x102030FF, kGreen}},
        {"8 bits, top row first", withPalette(fields(40, 1, -2, 8), rgb), {0, 0, 0, 0, 1, 0, 0, 0}, {kRed, kBlue}},
        {"16 bits without masks: 5-5-5, the top bit ignored", fields(40, 4, 1, 16),
         le16({0x7FFF, 0x001F, 0x4210, 0x8000}),
         {0xFFFFFFFF, kBlue, 0x848484FF, kBlack}},
        {"16 bits, 5-6-5 masks after a 40-byte header",
         withMasks(fields(40, 3, 1, 16, detail::kBiBitFields), {0xF800, 0x07E0, 0x001F}, true),
         le16({0xF800, 0x07E0, 0x0410}),
         {kRed, kGreen, 0x008284FF}},
        {"16 bits, 4-4-4-4 with alpha in a version-5 header",
         withMasks(fields(124, 2, 1, 16, detail::kBiBitFields), {0x0F00, 0x00F0, 0x000F, 0xF000}, false),
         le16({0x8F00, 0x00F0}),
         {0xFF000088, 0x00FF0000}},
        {"24 bits", fields(40, 1, 1, 24), {1, 2, 3, 0}, {0x030201FF}},
        {"24 bits, cut short: pixels past the end are transparent black", fields(40, 3, 1, 24), {1, 2, 3, 4, 5},
         {0x030201FF, kSkipped, kSkipped}},
        {"32 bits, 40-byte header without masks: the fourth byte is not alpha", fields(40, 2, 1, 32),
         {1, 2, 3, 0, 1, 2, 3, 77},
         {0x030201FF, 0x030201FF}},
        {"32-bit masks after a 40-byte header have no alpha",
         withMasks(fields(40, 1, 1, 32, detail::kBiBitFields), {0xFF0000, 0xFF00, 0xFF}, true),
         {1, 2, 3, 9},
         {0x030201FF}},
        {"32-bit alpha bit fields after a 40-byte header",
         withMasks(fields(40, 1, 1, 32, detail::kBiAlphaBitFields), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true),
         {1, 2, 3, 9},
         {0x03020109}},
        {"32 bits, a version-3 header's alpha mask is honoured",
         withMasks(fields(56, 1, 1, 32, detail::kBiBitFields), {0xFF000000, 0xFF00, 0xFF, 0xFF0000}, false),
         {1, 2, 9, 3},
         {0x03020109}},
        {"32 bits, 10-10-10-2: wide channels scaled exactly",
         withMasks(fields(108, 1, 1, 32, detail::kBiBitFields), {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                   false),
         le32({(2U << 30) | (1023U << 20) | (512U << 10)}),
         {0xFF8000AA}},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = bmptest::variantBmp(c.fields, c.data);
        const Bytes expected = rgbaBytes(c.expected);
        EXPECT_EQ(decodeAll(file), expected);
        const bmptest::ReferenceRgba reference = bmptest::referenceRgba(file);
        ASSERT_EQ(reference.error, BmpError::none);
        EXPECT_EQ(reference.pixels, expected);
    }
}

TEST(BmpVariants, ChannelsScaleExactlyAtEveryWidth)
{
    // v * 255 / max, rounded, for every value of every width up to 16 bits
    // and the extremes of wider ones.
    for (std::int32_t bits = 1; bits <= 32; ++bits) {
        SCOPED_TRACE(bits);
        const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
        const std::uint64_t last = bits <= 16 ? max : 3;
        for (std::uint64_t v = 0; v <= last; ++v) {
            for (const std::uint64_t value : {v, max - v}) {
                const auto expected = static_cast<std::uint32_t>((value * 255 * 2 + max) / (2 * max));
                ASSERT_EQ(detail::scaleChannel(static_cast<std::uint32_t>(value), bits), expected) << value;
            }
        }
    }
}

TEST(BmpVariants, RunLengthCodesLeaveSkippedPixelsTransparent)
{
    const std::vector<std::uint32_t> palette = {0xFF0000, 0x0000FF, 0x00FF00};
    struct RleCase {
        const char* name;
        VariantFields fields;
        Bytes stream;
        Pixels expected;
        bool incomplete;
    };
    const std::vector<RleCase> cases = {
        {"RLE8: run, delta, a literal cut at the row's end, end of line, a long run clipped",
         withPalette(fields(40, 4, 3, 8, detail::kBiRle8), palette),
         {2, 1, 0, 2, 1, 1, 0, 3, 2, 2, 2, 0, 0, 0, 6, 0, 0, 1},
         {kRed, kRed, kRed, kRed, kSkipped, kSkipped, kSkipped, kGreen, kBlue, kBlue, kSkipped, kSkipped},
         false},
        {"RLE4: alternating run, odd literal; no end of bitmap",
         withPalette(fields(40, 8, 1, 4, detail::kBiRle4), palette),
         {3, 0x12, 0, 3, 0x01, 0x20},
         {kBlue, kGreen, kBlue, kRed, kBlue, kGreen, kSkipped, kSkipped},
         true},
        {"OS/2 RLE24: runs and literals of blue, green, red",
         fields(64, 3, 2, 24, detail::kBiJpeg),
         {2, 1, 2, 3, 0, 0, 0, 3, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1},
         {0x070809FF, 0x040506FF, 0x010203FF, 0x030201FF, 0x030201FF, kSkipped},
         false},
    };
    for (const RleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = bmptest::variantBmp(c.fields, c.stream);
        BmpDecoder decoder;
        ASSERT_TRUE(decoder.open(file.data(), file.size(), Variants::all)) << decoder.errorText();
        EXPECT_TRUE(decoder.info().alphaUsed);
        Bytes out(c.expected.size() * 4);
        ASSERT_TRUE(decoder.decodeRows(0, decoder.height(), out.data(), out.size(),
                                       decoder.rowBytes(1, PixelFormat::rgba8), kRgba));
        EXPECT_EQ(out, rgbaBytes(c.expected));
        EXPECT_EQ(decoder.incomplete(), c.incomplete);
        EXPECT_EQ(bmptest::referenceRgba(file).pixels, rgbaBytes(c.expected));
    }
}

TEST(BmpVariants, RefusalsHaveTheirOwnSentences)
{
    struct Refusal {
        const char* name;
        VariantFields fields;
        BmpError error;
        const char* sentence;
    };
    VariantFields png = fields(124, 4, 4, 0, detail::kBiPng);
    png.sizeImage = 6;
    VariantFields jpeg = fields(40, 4, 4, 0, detail::kBiJpeg);
    const std::vector<Refusal> cases = {
        {"overlapping masks", withMasks(fields(40, 1, 1, 16, detail::kBiBitFields), {0xFF00, 0x0FF0, 0xF}, true),
         BmpError::badBitMasks, "Bit masks overlap, are not contiguous or exceed the pixel."},
        {"a mask with a gap", withMasks(fields(40, 1, 1, 32, detail::kBiBitFields), {0xFF00FF, 0xFF00, 0}, true),
         BmpError::badBitMasks, "Bit masks overlap, are not contiguous or exceed the pixel."},
        {"a mask past 16 bits", withMasks(fields(52, 1, 1, 16, detail::kBiBitFields), {0x1F0000, 0x7E0, 0x1F}, false),
         BmpError::badBitMasks, "Bit masks overlap, are not contiguous or exceed the pixel."},
        {"embedded PNG", png, BmpError::embeddedPng, "Image is embedded PNG data, for a PNG decoder."},
        {"embedded JPEG", jpeg, BmpError::embeddedJpeg, "Image is embedded JPEG data, for a JPEG decoder."},
        {"OS/2 Huffman", fields(64, 8, 1, 1, detail::kBiBitFields), BmpError::huffman,
         "Huffman-compressed images are not supported."},
        {"RLE4 top row first", fields(40, 2, -2, 4, detail::kBiRle4), BmpError::topDownCompressed,
         "Compressed images cannot be stored top row first."},
        {"RLE8 top row first", fields(40, 2, -2, 8, detail::kBiRle8), BmpError::topDownRle8,
         "RLE8 images cannot be stored top row first."},
        {"64 bits", fields(40, 1, 1, 64), BmpError::unsupportedFormat, "Unsupported format."},
        {"RLE4 at 8 bits", fields(40, 1, 1, 8, detail::kBiRle4), BmpError::unsupportedCompression,
         "Unsupported compression mode."},
        {"compression 7", fields(40, 1, 1, 24, 7), BmpError::unsupportedCompression, "Unsupported compression mode."},
        {"a 14-byte header", fields(14, 1, 1, 24), BmpError::unsupportedHeaderSize, "Unsupported header size."},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = bmptest::variantBmp(c.fields, Bytes(64, 0x11));
        BmpDecoder decoder;
        EXPECT_FALSE(decoder.open(file.data(), file.size(), Variants::all));
        EXPECT_EQ(decoder.errorCode(), c.error);
        EXPECT_STREQ(decoder.errorText(), c.sentence);
        EXPECT_EQ(bmptest::referenceRgba(file).error, c.error);
    }
    // Embedded data: the caller gets its byte range, up to the declared size
    // or else the end of the file.
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "declared size" : "to the end of the file");
        VariantFields f = declared ? png : jpeg;
        const Bytes file = bmptest::variantBmp(f, Bytes(10, 0x22));
        BmpDecoder decoder;
        EXPECT_FALSE(decoder.open(file.data(), file.size(), Variants::all));
        EXPECT_EQ(decoder.info().embedded.offset, 14 + f.headerSize);
        EXPECT_EQ(decoder.info().embedded.size, declared ? 6U : 10U);
        EXPECT_EQ(decoder.info().encoding, declared ? Encoding::png : Encoding::jpeg);
    }
}

TEST(BmpVariants, InfoSaysWhatTheHeadersHold)
{
    VariantFields v5 = withMasks(fields(124, 2, -1, 32, detail::kBiBitFields), {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                 false);
    v5.csType = detail::kProfileEmbedded;
    v5.profileData = 124 + 8;  // after the 8 bytes of pixels
    v5.profileSize = 5;
    const Bytes withProfile = bmptest::variantBmp(v5, Bytes(8, 1), {'p', 'r', 'o', 'f', 'i'});
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.open(withProfile.data(), withProfile.size(), Variants::all));
    imagecodec::BmpInfo info = decoder.info();
    EXPECT_EQ(info.kind, HeaderKind::v5);
    EXPECT_EQ(info.headerSize, 124U);
    EXPECT_EQ(info.encoding, Encoding::bitFields);
    EXPECT_EQ(info.alphaMask, 0xFF000000U);
    EXPECT_TRUE(info.alphaUsed);
    EXPECT_TRUE(info.topDown);
    EXPECT_EQ(info.profile.offset, 14U + 124 + 8);
    EXPECT_EQ(info.profile.size, 5U);

    const Bytes os2 = bmptest::variantBmp(withPalette(fields(16, 2, 1, 4), {1, 2, 3}), Bytes(4, 0));
    ASSERT_TRUE(decoder.open(os2.data(), os2.size(), Variants::all));
    info = decoder.info();
    EXPECT_EQ(info.kind, HeaderKind::os2);
    EXPECT_EQ(info.paletteEntries, 3U);  // no count field: the entries before the pixel data
    EXPECT_EQ(info.paletteEntrySize, 4U);
    EXPECT_FALSE(info.alphaUsed);

    const Bytes rgb16 = bmptest::variantBmp(fields(40, 1, 1, 16), Bytes(4, 0));
    ASSERT_TRUE(decoder.open(rgb16.data(), rgb16.size(), Variants::all));
    EXPECT_EQ(decoder.info().redMask, detail::kDefault16Red);
    EXPECT_EQ(decoder.info().blueMask, detail::kDefault16Blue);
    decoder.close();
    EXPECT_EQ(decoder.info().headerSize, 0U);
}

TEST(BmpVariants, LoadableFilesKeepTheirStoredRowsAndGainColours)
{
    // 8 bits: stored rows are the indices, as load gives them; rgba8 applies
    // the palette, whichever way the file was opened.
    const Bytes indexed = bmptest::variantBmp(withPalette(fields(40, 3, 1, 8), {0xFF0000, 0x0000FF}, 2), {1, 0, 1, 0});
    for (const Variants variants : {Variants::loadable, Variants::all}) {
        SCOPED_TRACE(variants == Variants::all ? "all" : "loadable");
        BmpDecoder decoder;
        ASSERT_TRUE(decoder.open(indexed.data(), indexed.size(), variants));
        Bytes stored(3);
        ASSERT_TRUE(decoder.decodeRows(0, 1, stored.data(), stored.size(), 3));
        EXPECT_EQ(stored, (Bytes{1, 0, 1}));
        EXPECT_EQ(decoder.rowBytes(1), 3U);
        EXPECT_EQ(decoder.rowBytes(1, PixelFormat::rgba8), 12U);
        EXPECT_EQ(decodeAll(indexed, variants), rgbaBytes({kBlue, kRed, kBlue}));
    }
    // 1 bit: the loader's refusal stays; every-variant decoding gives RGBA only.
    const Bytes bilevel = bmptest::variantBmp(withPalette(fields(40, 3, 1, 1), {0, 0xFFFFFF}), {0x40, 0, 0, 0});
    BmpDecoder decoder;
    EXPECT_FALSE(decoder.open(bilevel.data(), bilevel.size()));
    EXPECT_EQ(decoder.errorCode(), BmpError::unsupportedFormat);
    EXPECT_EQ(decoder.info().bitCount, 1);
    ASSERT_TRUE(decoder.open(bilevel.data(), bilevel.size(), Variants::all));
    EXPECT_EQ(decoder.rowBytes(1), 0U);
    EXPECT_EQ(decoder.dataSize(), 0);
    unsigned char canary[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    EXPECT_FALSE(decoder.decodeRows(0, 1, canary, sizeof canary, 4));
    EXPECT_EQ(decoder.errorCode(), BmpError::rgbaOnly);
    EXPECT_EQ(canary[0], 0xA5);
    EXPECT_EQ(decodeAll(bilevel), rgbaBytes({kBlack, 0xFFFFFFFF, kBlack}));
}

TEST(BmpVariants, BandsAndPreviewsAreRowsOfTheWholePicture)
{
    const bmptest::TempDir dir;
    struct Picture {
        const char* name;
        VariantFields fields;
        std::size_t dataBytes;
    };
    const std::vector<std::uint32_t> palette = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF};
    for (const Picture& p : {Picture{"4 bits", withPalette(fields(40, 13, 11, 4), palette), 11 * 8},
                             Picture{"16 bits, cut short", fields(40, 13, 11, 16), 11 * 28 - 40},
                             Picture{"RLE8", withPalette(fields(40, 13, 11, 8, detail::kBiRle8), palette), 0}}) {
        SCOPED_TRACE(p.name);
        Bytes data = bmptest::pattern(p.dataBytes, 3);
        if (p.dataBytes == 0) {
            for (int row = 0; row < 11; ++row) {
                data.insert(data.end(), {static_cast<unsigned char>(row + 1), static_cast<unsigned char>(row % 5), 0,
                                         4, 1, 2, 3, 4, 0, 0});
            }
        }
        const Bytes file = bmptest::variantBmp(p.fields, data);
        const bmptest::ReferenceRgba whole = bmptest::referenceRgba(file);
        ASSERT_EQ(whole.error, BmpError::none);
        const std::string path = dir.write("band.bmp", file);
        for (const bool fromFile : {false, true}) {
            for (const std::int32_t step : {1, 2, 3, 5}) {
                SCOPED_TRACE((fromFile ? "file, step " : "memory, step ") + std::to_string(step));
                BmpDecoder decoder;
                ASSERT_TRUE(fromFile ? decoder.open(path.c_str(), Variants::all)
                                     : decoder.open(file.data(), file.size(), Variants::all));
                const std::size_t rowBytes = decoder.rowBytes(step, PixelFormat::rgba8);
                const std::size_t stride = rowBytes + 3;
                const DecodeOptions options{PixelOrder::redFirst, step, PixelFormat::rgba8};
                for (std::int32_t first = 0; first < decoder.sampledHeight(step);) {
                    const std::int32_t count = std::min(1 + first % 3, decoder.sampledHeight(step) - first);
                    Bytes band(static_cast<std::size_t>(count - 1) * stride + rowBytes, 0xA5);
                    ASSERT_TRUE(decoder.decodeRows(first, count, band.data(), band.size(), stride, options));
                    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
                        const auto columns = static_cast<std::size_t>(decoder.sampledWidth(step));
                        const auto k = static_cast<std::size_t>(step);
                        for (std::size_t column = 0; column < columns; ++column) {
                            const std::size_t at = ((static_cast<std::size_t>(first) + i) * k * 13 + column * k) * 4;
                            ASSERT_EQ(0, std::memcmp(band.data() + i * stride + column * 4,
                                                     whole.pixels.data() + at, 4))
                                << "row " << static_cast<std::size_t>(first) + i << ", column " << column;
                        }
                        if (i + 1 < static_cast<std::size_t>(count)) {
                            EXPECT_EQ(band[i * stride + rowBytes], 0xA5);
                        }
                    }
                    first += count;
                }
            }
        }
    }
}

TEST(BmpVariants, SizesTheFileCannotBackAreRefused)
{
    struct Case {
        const char* name;
        VariantFields fields;
        BmpError error;
    };
    for (const Case& c : {Case{"1 bit, 20000 x 20000 in a few bytes", fields(40, 20000, 20000, 1), BmpError::dataTooShort},
                          Case{"RLE4, 30000 x 30000 in a few bytes", fields(40, 30000, 30000, 4, detail::kBiRle4),
                               BmpError::dataTooShort},
                          Case{"more pixels than 2^31", fields(40, 50000, 50000, 1), BmpError::tooLarge}}) {
        SCOPED_TRACE(c.name);
        const Bytes file = bmptest::variantBmp(c.fields, Bytes(16, 0));
        BmpDecoder decoder;
        EXPECT_FALSE(decoder.open(file.data(), file.size(), Variants::all));
        EXPECT_EQ(decoder.errorCode(), c.error);
    }
}

TEST(BmpVariants, RowConversionsStayInsideTheirBuffers)
{
    detail::RgbaPalette palette{};
    detail::MaskSet masks;
    detail::setMaskChannel(masks.channels[0], 0xF800, 0);
    const Bytes source(7, 0xFF);
    // A target of 3 pixels and a byte: never more than 3 pixels written.
    using Row = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*, std::size_t, std::size_t);
    const std::vector<std::pair<const char*, Row>> plain = {
        {"bgr", detail::bgrToRgba}, {"bgrx", detail::bgrxToRgba}, {"bgra", detail::bgraToRgba}};
    for (const auto& [name, row] : plain) {
        SCOPED_TRACE(name);
        Bytes target(13, 0xA5);
        const std::size_t done = row(source.data(), source.size(), target.data(), 12, 100);
        EXPECT_EQ(done, std::string(name) == "bgr" ? 2U : 1U);
        EXPECT_EQ(target[done * 4], 0xA5);
    }
    Bytes target(13, 0xA5);
    EXPECT_EQ(detail::palette1ToRgba(source.data(), 1, target.data(), 12, 100, palette), 3U);
    EXPECT_EQ(detail::palette4ToRgba(source.data(), 1, target.data(), 12, 100, palette), 2U);
    EXPECT_EQ(detail::masks16ToRgba(source.data(), 7, target.data(), 12, 100, masks), 3U);
    EXPECT_EQ(target[12], 0xA5);
}

TEST(RgbaImage, LoadsAnyVariantInOneCall)
{
    const Bytes file = bmptest::variantBmp(withPalette(fields(40, 3, 2, 1), {0xFF0000, 0x0000FF}, 2),
                                           {0xA0, 0, 0, 0, 0x60, 0, 0, 0});
    const bmptest::TempDir dir;
    const std::string path = dir.write("bilevel.bmp", file);
    imagecodec::RgbaImage fromPath;
    ASSERT_TRUE(fromPath.load(path.c_str())) << fromPath.errorText();
    imagecodec::RgbaImage fromMemory;
    ASSERT_TRUE(fromMemory.loadFromMemory(file.data(), file.size()));
    for (const imagecodec::RgbaImage* image : {&fromPath, &fromMemory}) {
        EXPECT_EQ(image->width(), 3);
        EXPECT_EQ(image->height(), 2);
        ASSERT_EQ(image->size(), 24U);
        EXPECT_EQ(Bytes(image->pixels(), image->pixels() + image->size()),
                  rgbaBytes({kRed, kBlue, kBlue, kBlue, kRed, kBlue}));
        EXPECT_EQ(image->errorCode(), BmpError::none);
    }
    // A refusal empties the image and says why.
    const Bytes png = bmptest::variantBmp(fields(40, 1, 1, 0, detail::kBiPng), Bytes(8, 0));
    EXPECT_FALSE(fromPath.loadFromMemory(png.data(), png.size()));
    EXPECT_EQ(fromPath.errorCode(), BmpError::embeddedPng);
    EXPECT_STREQ(fromPath.errorText(), "Image is embedded PNG data, for a PNG decoder.");
    EXPECT_EQ(fromPath.width(), 0);
    EXPECT_EQ(fromPath.pixels(), nullptr);
    EXPECT_EQ(fromPath.size(), 0U);
    EXPECT_FALSE(fromMemory.loadFromMemory(nullptr, 4));
    EXPECT_EQ(fromMemory.errorCode(), BmpError::noPath);
    EXPECT_FALSE(fromMemory.load((dir.path() / "missing.bmp").c_str()));
    EXPECT_EQ(fromMemory.errorCode(), BmpError::openFailed);
}

} // namespace
