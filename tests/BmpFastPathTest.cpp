// The loader reads rows straight into their final places in batches, and
// exchanges red and blue with vector shuffles. These tests hold it to the
// plain reference decoder on the shapes where batching, padding, cut-off
// files and vector tails can go wrong.
#include "BmpBuilder.h"
#include "PixelPaths.h"
#include "ReferenceMatch.h"
#include "imagecodec/Bmp.h"
#include "imagecodec/BmpDecoder.h"
#include "imagecodec/RgbaRows.h"
#include "imagecodec/StoredRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using bmptest::BmpFields;
using bmptest::Bytes;
using imagecodec::Bmp;

namespace {

// The loader's read batch; the shapes below straddle it.
constexpr std::int64_t kBatch = imagecodec::detail::kBatchBytes;

enum class Source { memory, memoryAndFile };

struct BmpFastPath : ::testing::Test {
    Bmp bmp;

    // Loads an uncompressed file around `data` and holds the record to the
    // reference decoder, on every pixel path; from a file as well where the
    // batched reads of a file are what can go wrong.
    void expectLikeReference(std::int32_t width, std::int32_t height, int bitCount, const Bytes& data,
                             Source source = Source::memory)
    {
        BmpFields fields;
        fields.width = width;
        fields.height = height;
        fields.bitCount = static_cast<std::int16_t>(bitCount);
        const Bytes file = bmptest::buildBmp(fields, data);
        const bmptest::ReferenceImage expected = bmptest::referenceLoad(file);
        ASSERT_EQ(expected.error, imagecodec::BmpError::none);
        const bmptest::TempDir dir;
        const std::string path = source == Source::memoryAndFile ? dir.write("image.bmp", file) : "";
        bmptest::forEachPixelPath([&] {
            bmptest::expectMatchesReference(bmp, bmp.loadFromMemory(file.data(), file.size()), expected);
            if (source == Source::memoryAndFile) {
                SCOPED_TRACE("from a file");
                bmptest::expectMatchesReference(bmp, bmp.load(path.c_str()), expected);
            }
        });
    }

    void expectRle8LikeReference(std::int32_t width, std::int32_t height, const Bytes& stream)
    {
        ASSERT_TRUE(bmptest::loadLikeReference(bmp, bmptest::rle8Bmp(width, height, stream)));
    }
};

std::int64_t storedLength(std::int32_t width, std::int32_t height, int bitCount)
{
    const std::int64_t lineBytes = std::int64_t{width} * (bitCount / 8);
    return (lineBytes + 3) / 4 * 4 * std::abs(std::int64_t{height});
}

// An image's shape in a table of cases.
struct NamedShape {
    const char* name;
    std::int32_t width;
    std::int32_t height;  // negative: top row first
    int bitCount;
};

std::string shape(std::int32_t width, std::int32_t height, int bitCount)
{
    return std::to_string(bitCount) + "-bit " + std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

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
                expectLikeReference(3, height, bitCount, Bytes(full.begin(), full.begin() + static_cast<long>(cut)),
                                    Source::memoryAndFile);
            }
        }
    }
}

TEST_F(BmpFastPath, RowsAroundTheReadBatch)
{
    const NamedShape cases[] = {
        // 3004-byte stored rows: batch ends fall inside rows.
        {"rows straddling batch ends", 1001, 200, 24},
        {"rows straddling batch ends, top row first", 1001, -200, 24},
        // One row is exactly one batch.
        {"rows of exactly one batch", static_cast<std::int32_t>(kBatch / 4), 3, 32},
        {"rows of exactly one batch, top row first", static_cast<std::int32_t>(kBatch / 4), -3, 32},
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
    for (const NamedShape& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t length = storedLength(c.width, c.height, c.bitCount);
        expectLikeReference(c.width, c.height, c.bitCount,
                            bmptest::pattern(static_cast<std::size_t>(length), static_cast<unsigned>(c.width)),
                            Source::memoryAndFile);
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
            expectLikeReference(1001, height, 24, Bytes(full.begin(), full.begin() + cut), Source::memoryAndFile);
        }
    }
}

TEST(PixelConvertFastPath, EveryPathExpandsToRgbaAsThePlainFormulasSay)
{
    // The 24- and 32-bit expansions, the palettes of 1 to 8 bits and 16-bit
    // masks of every width up to 8 bits, absent alpha too, at every count up
    // to 100 pixels (vector tails and partial bytes of each length); nothing
    // written past the pixels.
    namespace detail = imagecodec::detail;
    const std::uint32_t maskSets[][4] = {
        {0xF800, 0x07E0, 0x001F, 0},       {0x7C00, 0x03E0, 0x001F, 0x8000}, {0x0F00, 0x00F0, 0x000F, 0xF000},
        {0xE000, 0x1C00, 0x0300, 0x00FF},  {0x8000, 0x7F00, 0x00FC, 0x0003}, {0, 0x0700, 0x00E0, 0x001F},
    };
    auto scaled = [](std::uint32_t pixel, const detail::MaskChannel& c) {
        return c.bits == 0 ? c.absent : detail::scaleChannel((pixel & c.mask) >> c.shift, c.bits);
    };
    bmptest::forEachPixelPath([&] {
        for (std::size_t count = 0; count <= 100; ++count) {
            const Bytes source = bmptest::pattern(count * 4, static_cast<unsigned>(count));
            auto check = [&](const std::string& name, auto convert, auto expectedPixel) {
                SCOPED_TRACE(name + ", " + std::to_string(count) + " pixels");
                Bytes target(count * 4 + 16, 0xA5);
                Bytes expected = target;
                for (std::size_t i = 0; i < count; ++i) {
                    expectedPixel(i, expected.data() + i * 4);
                }
                EXPECT_EQ(convert(target.data()), count);
                EXPECT_EQ(target, expected);
            };
            check("blue, green, red", [&](unsigned char* t) { return detail::bgrToRgba(source.data(), count * 3, t, count * 4, count); },
                  [&](std::size_t i, unsigned char* p) {
                      const unsigned char pixel[4] = {source[i * 3 + 2], source[i * 3 + 1], source[i * 3], 255};
                      std::copy(pixel, pixel + 4, p);
                  });
            check("blue, green, red, unused", [&](unsigned char* t) { return detail::bgrxToRgba(source.data(), count * 4, t, count * 4, count); },
                  [&](std::size_t i, unsigned char* p) {
                      const unsigned char pixel[4] = {source[i * 4 + 2], source[i * 4 + 1], source[i * 4], 255};
                      std::copy(pixel, pixel + 4, p);
                  });
            check("blue, green, red, alpha", [&](unsigned char* t) { return detail::bgraToRgba(source.data(), count * 4, t, count * 4, count); },
                  [&](std::size_t i, unsigned char* p) {
                      const unsigned char pixel[4] = {source[i * 4 + 2], source[i * 4 + 1], source[i * 4], source[i * 4 + 3]};
                      std::copy(pixel, pixel + 4, p);
                  });
            detail::RgbaPalette palette{};
            const Bytes colours = bmptest::pattern(palette.size(), static_cast<unsigned>(count) + 1);
            std::copy(colours.begin(), colours.end(), palette.begin());
            using Expansion = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*, std::size_t,
                                              std::size_t, const detail::RgbaPalette&);
            const std::pair<std::size_t, Expansion> indexed[] = {
                {1, detail::palette1ToRgba}, {2, detail::palette2ToRgba},
                {4, detail::palette4ToRgba}, {8, detail::palette8ToRgba}};
            for (const auto& entry : indexed) {
                // Named copies: clang 14 cannot capture structured bindings.
                const std::size_t bits = entry.first;
                const Expansion expand = entry.second;
                // The source ends inside the last byte when the pixels do.
                const std::size_t sourceBytes = (count * bits + 7) / 8;
                check(std::to_string(bits) + "-bit palette",
                      [&](unsigned char* t) {
                          return expand(source.data(), sourceBytes, t, count * 4, count, palette);
                      },
                      [&](std::size_t i, unsigned char* p) {
                          const std::size_t bit = i * bits;
                          const std::size_t index =
                              (std::size_t{source[bit / 8]} >> (8 - bits - bit % 8)) & ((std::size_t{1} << bits) - 1);
                          std::copy(palette.begin() + static_cast<std::ptrdiff_t>(index * 4),
                                    palette.begin() + static_cast<std::ptrdiff_t>(index * 4 + 4), p);
                      });
            }
            for (const auto& set : maskSets) {
                detail::MaskSet masks;
                for (std::size_t c = 0; c < 4; ++c) {
                    detail::setMaskChannel(masks.channels[c], set[c], 255);
                }
                std::ostringstream name;
                name << std::hex << "masks " << set[0] << ", " << set[1] << ", " << set[2] << ", " << set[3];
                check(name.str(), [&](unsigned char* t) { return detail::masks16ToRgba(source.data(), count * 2, t, count * 4, count, masks); },
                      [&](std::size_t i, unsigned char* p) {
                          const std::uint32_t pixel = source[i * 2] | std::uint32_t{source[i * 2 + 1]} << 8;
                          for (std::size_t c = 0; c < 4; ++c) {
                              p[c] = scaled(pixel, masks.channels[c]);
                          }
                      });
            }
        }
    });
}

TEST_F(BmpFastPath, ImagesLargerThanTheCachesGetTheSameBytes)
{
    // Above 16 MiB the red-first rows are stored past the caches: by the
    // loader's second buffer, and by the decoder converting rows it holds in
    // memory straight into the caller's buffer, here at a stride that puts
    // each row at a different place within a cache line.
    const NamedShape cases[] = {
        {"padded rows, bottom row first", 2731, 2048, 24},
        {"top row first", 2048, -2049, 32},
    };
    for (const NamedShape& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = bmptest::pattern(static_cast<std::size_t>(storedLength(c.width, c.height, c.bitCount)), 3);
        expectLikeReference(c.width, c.height, c.bitCount, data, Source::memoryAndFile);
        BmpFields fields;
        fields.width = c.width;
        fields.height = c.height;
        fields.bitCount = static_cast<std::int16_t>(c.bitCount);
        const Bytes file = bmptest::buildBmp(fields, data);
        const bmptest::ReferenceImage expected = bmptest::referenceLoad(file);
        imagecodec::BmpDecoder decoder;
        ASSERT_TRUE(decoder.open(file.data(), file.size()));
        const std::size_t rowBytes = decoder.rowBytes();
        const std::size_t stride = rowBytes + 5;
        bmptest::forEachPixelPath([&] {
            Bytes out(stride * static_cast<std::size_t>(decoder.height()), 0xA5);
            ASSERT_TRUE(decoder.decodeRows(0, decoder.height(), out.data(), out.size(), stride));
            Bytes rows;
            for (std::size_t row = 0; row < static_cast<std::size_t>(decoder.height()); ++row) {
                const auto at = out.begin() + static_cast<long>(row * stride);
                rows.insert(rows.end(), at, at + static_cast<long>(rowBytes));
                EXPECT_TRUE(std::all_of(at + static_cast<long>(rowBytes), at + static_cast<long>(stride),
                                        [](unsigned char b) { return b == 0xA5; }));
            }
            EXPECT_TRUE(rows == expected.rgbPixels);
        });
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
        expectRle8LikeReference(c.width, c.height, c.stream);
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
        expectRle8LikeReference(width, height, stream);
    }
}

TEST(PixelConvertFastPath, EveryPathMatchesThePlainSwapAtEveryLengthAndPlacement)
{
    // Every count up to 100 pixels puts the vector tails at each length and
    // reaches the streamed stores' aligned middle; targets at each place
    // within 64 bytes move where that middle starts. In place and copied,
    // cached and streamed; bytes around the pixels must stay.
    namespace detail = imagecodec::detail;
    constexpr std::size_t kMargin = 16;
    bmptest::forEachPixelPath([&] {
        for (const std::size_t pixelBytes : {3U, 4U}) {
            for (std::size_t count = 0; count <= 100; ++count) {
                const std::size_t bytes = count * pixelBytes;
                const Bytes source = bmptest::pattern(bytes, static_cast<unsigned>(count));
                Bytes expected = source;
                for (std::size_t k = 0; k < bytes; k += pixelBytes) {
                    std::swap(expected[k], expected[k + 2]);
                }
                for (std::size_t place = 0; place < 64; ++place) {
                    SCOPED_TRACE(std::to_string(pixelBytes) + " bytes per pixel, " + std::to_string(count) +
                                 " pixels, target " + std::to_string(place) + " bytes into a line");
                    for (const detail::Stores stores : {detail::Stores::cached, detail::Stores::streamed}) {
                        Bytes buffer(kMargin + 128 + bytes + kMargin, 0xA5);
                        const auto start = reinterpret_cast<std::uintptr_t>(buffer.data() + kMargin);
                        unsigned char* target = buffer.data() + kMargin + (64 - start % 64) % 64 + place;
                        Bytes expectedBuffer = buffer;
                        std::copy(expected.begin(), expected.end(), expectedBuffer.begin() + (target - buffer.data()));
                        detail::copySwappingRedBlue(source.data(), target, count, pixelBytes, stores);
                        EXPECT_EQ(buffer, expectedBuffer);
                        std::copy(source.begin(), source.end(), target);
                        detail::copySwappingRedBlue(target, target, count, pixelBytes, stores);
                        EXPECT_EQ(buffer, expectedBuffer);
                    }
                }
            }
        }
    });
}
