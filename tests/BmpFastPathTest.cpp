// The loader reads rows straight into their final places in batches, and
// exchanges red and blue with vector shuffles. These tests hold it to a
// plain byte-by-byte decode written here, on the shapes where batching,
// padding, cut-off files and vector tails can go wrong.
#include "BmpBuilder.h"
#include "imagecodec/Bmp.h"
#include "imagecodec/PixelConvert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using bmptest::BmpFields;
using bmptest::Bytes;
using imagecodec::Bmp;

namespace {

// The loader's read batch; the shapes below straddle it.
constexpr std::int64_t kBatch = 256 * 1024;

struct Decoded {
    Bytes pixels;
    Bytes rgb;
};

// Row r of the image (top first) is stored row h-1-r, or row r when the
// height is negative; bytes the data does not reach are zero.
Decoded referenceUncompressed(const Bytes& data, std::int32_t width, std::int32_t height, int bitCount)
{
    const std::int64_t rows = std::abs(std::int64_t{height});
    const std::int64_t lineBytes = std::int64_t{width} * (bitCount / 8);
    const std::int64_t stored = (lineBytes + 3) / 4 * 4;
    Decoded out;
    out.pixels.assign(static_cast<std::size_t>(lineBytes * rows), 0);
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::int64_t storedRow = height < 0 ? r : rows - 1 - r;
        for (std::int64_t b = 0; b < lineBytes; ++b) {
            const std::int64_t at = storedRow * stored + b;
            if (at < static_cast<std::int64_t>(data.size())) {
                out.pixels[static_cast<std::size_t>(r * lineBytes + b)] = data[static_cast<std::size_t>(at)];
            }
        }
    }
    out.rgb = out.pixels;
    if (bitCount == 24 || bitCount == 32) {
        const std::size_t step = static_cast<std::size_t>(bitCount / 8);
        for (std::size_t k = 0; k + step <= out.rgb.size(); k += step) {
            std::swap(out.rgb[k], out.rgb[k + 2]);
        }
    }
    return out;
}

// RLE8 by position: runs and literals write from the current column and are
// dropped past the row's end, end of line and delta move the position, and
// decoding stops at the end of the bitmap, past the last row or when the
// stream runs out. Rows count from the bottom.
Bytes referenceRle8(const Bytes& s, std::int32_t width, std::int32_t height)
{
    Bytes top(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    std::int64_t x = 0;
    std::int64_t y = 0;
    auto put = [&](unsigned char value) {
        if (x < width && y < height) {
            top[static_cast<std::size_t>((height - 1 - y) * width + x)] = value;
        }
        ++x;
    };
    std::size_t i = 0;
    while (s.size() - i >= 2 && y < height) {
        const unsigned count = s[i];
        const unsigned code = s[i + 1];
        i += 2;
        if (count > 0) {
            for (unsigned k = 0; k < count; ++k) {
                put(static_cast<unsigned char>(code));
            }
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            if (s.size() - i < 2) {
                break;
            }
            x += s[i];
            y += s[i + 1];
            i += 2;
        } else {
            unsigned k = 0;
            for (; k < code && i < s.size(); ++k) {
                put(s[i++]);
            }
            if (k < code) {
                break;
            }
            i += code % 2 != 0 && i < s.size() ? 1U : 0U;
        }
    }
    return top;
}

struct BmpFastPath : ::testing::Test {
    bmptest::TempDir dir;
    Bmp bmp;

    // Loads an uncompressed file around `data` and compares both buffers
    // with the reference decode.
    void expectLikeReference(std::int32_t width, std::int32_t height, int bitCount, const Bytes& data)
    {
        BmpFields fields;
        fields.width = width;
        fields.height = height;
        fields.bitCount = static_cast<std::int16_t>(bitCount);
        ASSERT_TRUE(bmp.load(dir.write("image.bmp", bmptest::buildBmp(fields, data)).c_str()));
        const Decoded expected = referenceUncompressed(data, width, height, bitCount);
        ASSERT_EQ(bmp.dataSize(), static_cast<std::int32_t>(expected.pixels.size()));
        EXPECT_EQ(Bytes(bmp.pixels(), bmp.pixels() + bmp.dataSize()), expected.pixels);
        EXPECT_EQ(Bytes(bmp.rgbPixels(), bmp.rgbPixels() + bmp.dataSize()), expected.rgb);
    }
};

std::int64_t storedLength(std::int32_t width, std::int32_t height, int bitCount)
{
    const std::int64_t lineBytes = std::int64_t{width} * (bitCount / 8);
    return (lineBytes + 3) / 4 * 4 * std::abs(std::int64_t{height});
}

std::string shape(std::int32_t width, std::int32_t height, int bitCount)
{
    return std::to_string(bitCount) + "-bit " + std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

TEST_F(BmpFastPath, EveryRowPaddingEveryDepthBothRowOrders)
{
    // Widths whose rows need 0, 1, 2 and 3 pad bytes at each depth (16-bit
    // rows only ever need 0 or 2, 32-bit rows none); heights 1 and 5.
    struct Depth {
        int bitCount;
        std::vector<std::int32_t> widths;
    };
    const Depth depths[] = {{8, {4, 7, 6, 5}}, {16, {2, 3}}, {24, {4, 1, 2, 3}}, {32, {1, 3}}};
    for (const Depth& depth : depths) {
        for (const std::int32_t width : depth.widths) {
            for (const std::int32_t height : {1, -1, 5, -5}) {
                SCOPED_TRACE(shape(width, height, depth.bitCount));
                const std::int64_t length = storedLength(width, height, depth.bitCount);
                expectLikeReference(width, height, depth.bitCount,
                                    bmptest::pattern(static_cast<std::size_t>(length), static_cast<unsigned>(width)));
            }
        }
    }
}

TEST_F(BmpFastPath, FileCutAtEveryByteOfTheRows)
{
    // 24-bit 3x3 (9 pixel bytes and 3 pad bytes a row) and 16-bit 3x3 (6 and
    // 2): every length of pixel data from nothing to all of it, so the file
    // ends inside a row, at its end, and inside its padding.
    for (const int bitCount : {24, 16}) {
        for (const std::int32_t height : {3, -3}) {
            const Bytes full = bmptest::pattern(static_cast<std::size_t>(storedLength(3, height, bitCount)));
            for (std::size_t cut = 1; cut <= full.size(); ++cut) {
                SCOPED_TRACE(shape(3, height, bitCount) + ", " + std::to_string(cut) + " bytes of pixel data");
                expectLikeReference(3, height, bitCount, Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
            }
        }
    }
}

TEST_F(BmpFastPath, RowsAroundTheReadBatch)
{
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        int bitCount;
    };
    const Case cases[] = {
        // 3004-byte stored rows: batch ends fall inside rows.
        {"rows straddling batch ends", 1001, 200, 24},
        {"rows straddling batch ends, top row first", 1001, -200, 24},
        // One row is exactly one batch.
        {"rows of exactly one batch", 65536, 3, 32},
        {"rows of exactly one batch, top row first", 65536, -3, 32},
        // 300,003 pixel bytes and a pad byte: each row spans two batches.
        {"rows longer than a batch", 100001, 3, 24},
        {"rows longer than a batch, top row first", 100001, -3, 24},
        // Tiny padded rows: a read is limited by its number of parts, not bytes.
        {"one-pixel rows with padding", 1, 3000, 8},
        {"one-pixel rows with padding, top row first", 1, -3000, 8},
        // Unpadded rows: merged into one part when top row first, one each otherwise.
        {"narrow unpadded rows", 4, 70000, 8},
        {"narrow unpadded rows, top row first", 4, -70000, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t length = storedLength(c.width, c.height, c.bitCount);
        expectLikeReference(c.width, c.height, c.bitCount,
                            bmptest::pattern(static_cast<std::size_t>(length), static_cast<unsigned>(c.width)));
    }
}

TEST_F(BmpFastPath, FileCutNearABatchEnd)
{
    // 24-bit 1001 x 200, stored rows of 3004 bytes: the file ends just
    // before, at and after the first and second batch ends.
    const Bytes full = bmptest::pattern(static_cast<std::size_t>(storedLength(1001, 200, 24)), 7);
    for (const std::int32_t height : {200, -200}) {
        for (const std::int64_t cut : {kBatch - 1, kBatch, kBatch + 1, 2 * kBatch - 1, 2 * kBatch, 2 * kBatch + 1}) {
            SCOPED_TRACE(shape(1001, height, 24) + ", " + std::to_string(cut) + " bytes of pixel data");
            expectLikeReference(1001, height, 24, Bytes(full.begin(), full.begin() + cut));
        }
    }
}

TEST_F(BmpFastPath, Rle8LiteralBlocksAtRowEnds)
{
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        Bytes stream;
    };
    const std::vector<Case> cases = {
        {"literal ending exactly at the row end", 5, 2, {2, 9, 0, 3, 1, 2, 3, 0, 0, 0, 0, 5, 4, 5, 6, 7, 8, 0, 0, 1}},
        {"literal running past the row end", 4, 2, {1, 9, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0, 3, 6, 7, 8, 0, 0, 1}},
        {"odd literal at the row end, then its pad byte", 3, 2, {0, 3, 1, 2, 3, 0xEE, 0, 0, 0, 3, 4, 5, 6, 0xEE, 0, 1}},
        {"literal at the end of the last row, no end of line", 3, 2, {3, 1, 0, 0, 0, 3, 4, 5, 6, 0, 0, 1}},
        {"literal filling the last row, then the stream ends", 4, 1, {0, 4, 1, 2, 3, 4}},
        {"run then literal at the row end", 6, 1, {3, 7, 0, 3, 1, 2, 3, 0, 0, 1}},
        {"longest literal past a narrow row", 2, 2,
         [] {
             Bytes s = {0, 255};
             const Bytes body = bmptest::pattern(255, 3);
             s.insert(s.end(), body.begin(), body.end());
             s.insert(s.end(), {0xEE, 0, 0, 2, 8, 0, 1});  // pad byte, end of line, a run, end
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFields fields;
        fields.width = c.width;
        fields.height = c.height;
        fields.bitCount = 8;
        fields.compression = 1;
        ASSERT_TRUE(bmp.load(dir.write("image.bmp", bmptest::buildBmp(fields, c.stream)).c_str()));
        const Bytes expected = referenceRle8(c.stream, c.width, c.height);
        EXPECT_EQ(Bytes(bmp.pixels(), bmp.pixels() + bmp.dataSize()), expected);
        EXPECT_EQ(Bytes(bmp.rgbPixels(), bmp.rgbPixels() + bmp.dataSize()), expected);
    }
}

TEST_F(BmpFastPath, Rle8RandomStreamsMatchThePlainDecode)
{
    // Runs and literal blocks of every length, end-of-line and delta codes,
    // streams that stop anywhere; sizes from one pixel to 40 x 6.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        const Bytes noise = bmptest::pattern(4096, seed);
        std::size_t next = 0;
        auto draw = [&](unsigned bound) { return noise[next++ % noise.size()] % bound; };
        const auto width = static_cast<std::int32_t>(1 + draw(40));
        const auto height = static_cast<std::int32_t>(1 + draw(6));
        Bytes stream;
        for (int code = 0; code < 40; ++code) {
            const unsigned kind = draw(10);
            if (kind < 4) {
                stream.insert(stream.end(), {static_cast<unsigned char>(1 + draw(255)),
                                             static_cast<unsigned char>(draw(256))});
            } else if (kind < 7) {
                const unsigned length = 3 + draw(253);
                stream.insert(stream.end(), {0, static_cast<unsigned char>(length)});
                for (unsigned k = 0; k < length + length % 2; ++k) {
                    stream.push_back(static_cast<unsigned char>(draw(256)));
                }
            } else if (kind < 9) {
                stream.insert(stream.end(), {0, 0});
            } else {
                stream.insert(stream.end(), {0, 2, static_cast<unsigned char>(draw(12)),
                                             static_cast<unsigned char>(draw(3))});
            }
        }
        if (draw(4) != 0) {
            stream.insert(stream.end(), {0, 1});
        } else {
            stream.resize(stream.size() - draw(static_cast<unsigned>(stream.size())));
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(width) + "x" + std::to_string(height));
        BmpFields fields;
        fields.width = width;
        fields.height = height;
        fields.bitCount = 8;
        fields.compression = 1;
        ASSERT_TRUE(bmp.load(dir.write("image.bmp", bmptest::buildBmp(fields, stream)).c_str()));
        const Bytes expected = referenceRle8(stream, width, height);
        EXPECT_EQ(Bytes(bmp.pixels(), bmp.pixels() + bmp.dataSize()), expected);
        EXPECT_EQ(Bytes(bmp.rgbPixels(), bmp.rgbPixels() + bmp.dataSize()), expected);
    }
}

TEST(PixelConvertFastPath, EveryPixelCountAroundTheVectorWidthsInPlaceAndCopied)
{
    // The vector loops take 4 and 16 pixels at a time and leave a tail; every
    // count from 0 to 40 puts the tail at each possible length.
    for (const std::size_t pixelBytes : {3U, 4U}) {
        for (std::size_t count = 0; count <= 40; ++count) {
            SCOPED_TRACE(std::to_string(pixelBytes) + " bytes per pixel, " + std::to_string(count) + " pixels");
            const Bytes source = bmptest::pattern(count * pixelBytes + 16, static_cast<unsigned>(count));
            Bytes expected = source;
            for (std::size_t k = 0; k < count * pixelBytes; k += pixelBytes) {
                std::swap(expected[k], expected[k + 2]);
            }
            // The 16 bytes past the pixels must stay as they are.
            Bytes copied(source.size(), 0xA5);
            std::copy(source.end() - 16, source.end(), copied.end() - 16);
            imagecodec::detail::copySwappingRedBlue(source.data(), copied.data(), count, pixelBytes);
            EXPECT_EQ(copied, expected);
            Bytes inPlace = source;
            imagecodec::detail::copySwappingRedBlue(inPlace.data(), inPlace.data(), count, pixelBytes);
            EXPECT_EQ(inPlace, expected);
        }
    }
}
