// The streaming decoder against the whole-image load, and what it reads.
//
// This program replaces the C library's pread and preadv, the calls files are
// read with, by versions that note the byte ranges they read, so that a test
// can check that a band reads only the bytes of its rows. Unwatched, they are
// the plain system calls.
#include "BmpBuilder.h"
#include "PixelPaths.h"
#include "ReferenceMatch.h"
#include "VariantBuilder.h"
#include "imagecodec/Bmp.h"
#include "imagecodec/BmpDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

using bmptest::BmpFields;
using bmptest::Bytes;
using imagecodec::Bmp;
using imagecodec::BmpDecoder;
using imagecodec::BmpError;
using imagecodec::DecodeOptions;
using imagecodec::PixelFormat;
using imagecodec::PixelOrder;

namespace {

// Byte ranges [first, second) read from files while `watching`.
bool watching = false;
std::vector<std::pair<off_t, off_t>> readRanges;

void noteRead(off_t offset, ssize_t got)
{
    if (watching && got > 0) {
        readRanges.emplace_back(offset, offset + got);
    }
}

// Run once, just before the next read of a file: another writer at work
// while a band is being read.
std::function<void()> beforeNextRead;

void runBeforeRead()
{
    if (beforeNextRead) {
        const std::function<void()> change = std::exchange(beforeNextRead, nullptr);
        change();
    }
}

} // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    runBeforeRead();
    const auto got = static_cast<ssize_t>(syscall(SYS_pread64, fd, buffer, count, offset));
    noteRead(offset, got);
    return got;
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset)
{
    return pread(fd, buffer, count, offset);
}

extern "C" ssize_t preadv(int fd, const iovec* parts, int count, off_t offset)
{
    runBeforeRead();
    // The offset's high half is 0 on 64-bit systems.
    const auto got = static_cast<ssize_t>(syscall(SYS_preadv, fd, parts, count, offset, 0));
    noteRead(offset, got);
    return got;
}

extern "C" ssize_t preadv64(int fd, const iovec* parts, int count, off_t offset)
{
    return preadv(fd, parts, count, offset);
}

namespace {

struct Image {
    std::string name;
    Bytes file;
};

// A random RLE8 stream (or RLE4 or RLE24, by `bitCount`) for a width x
// height image: runs and literal blocks (some passing the row's end),
// end-of-line and delta codes, ending with the end-of-bitmap code.
Bytes randomRle8Stream(std::int32_t width, std::int32_t height, unsigned seed, int bitCount = 8)
{
    std::mt19937 random(seed);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Bytes stream;
    for (int row = 0; row < height;) {
        switch (below(8)) {
        case 0:
            stream.insert(stream.end(), {0, 0});
            ++row;
            break;
        case 1: {
            const int dy = below(3);
            stream.insert(stream.end(), {0, 2, static_cast<unsigned char>(below(width + 2)),
                                         static_cast<unsigned char>(dy)});
            row += dy;
            break;
        }
        case 2:
        case 3: {
            const int n = 3 + below(std::min(width + 4, 252));
            stream.insert(stream.end(), {0, static_cast<unsigned char>(n)});
            const int bytes = bitCount == 4 ? (n + 1) / 2 : n * bitCount / 8;
            for (int i = 0; i < bytes + (bytes & 1); ++i) {
                stream.push_back(static_cast<unsigned char>(random()));
            }
            break;
        }
        default:
            stream.insert(stream.end(), {static_cast<unsigned char>(1 + below(std::min(width + 4, 255))),
                                         static_cast<unsigned char>(random())});
            for (int i = 8; i < bitCount; i += 8) {
                stream.push_back(static_cast<unsigned char>(random()));
            }
        }
    }
    stream.insert(stream.end(), {0, 1});
    return stream;
}

// Runs of up to 255 pixels writing every pixel of each row, the run at
// `column` of stored row `row` of value 1 + (row + column) % 250.
Bytes everyPixelByRuns(std::int32_t width, std::int32_t height)
{
    Bytes stream;
    for (std::int32_t row = 0; row < height; ++row) {
        for (std::int32_t column = 0; column < width; column += 255) {
            stream.insert(stream.end(), {static_cast<unsigned char>(std::min(255, width - column)),
                                         static_cast<unsigned char>(1 + (row + column) % 250)});
        }
        stream.insert(stream.end(), {0, 0});
    }
    stream.insert(stream.end(), {0, 1});
    return stream;
}

Bytes uncompressed(std::int32_t width, std::int32_t height, std::int16_t bitCount, bool topRowFirst,
                   unsigned seed)
{
    const std::int64_t lineBytes = std::int64_t{width} * (bitCount / 8);
    BmpFields fields;
    fields.width = width;
    fields.height = topRowFirst ? -height : height;
    fields.bitCount = bitCount;
    fields.paletteBytes = bitCount == 8 ? 1024 : 0;
    const Bytes rows = bmptest::pattern(static_cast<std::size_t>(lineBytes * height), seed);
    return bmptest::buildBmp(fields, bmptest::storedRows(rows, lineBytes, height, topRowFirst));
}

// Every depth, both row orders, row padding of 0 to 3 bytes, a file cut
// inside a row, and RLE8.
std::vector<Image> images()
{
    std::vector<Image> out;
    unsigned seed = 1;
    for (const std::int16_t bitCount : {std::int16_t{8}, std::int16_t{16}, std::int16_t{24}, std::int16_t{32}}) {
        for (const bool topRowFirst : {false, true}) {
            for (const std::int32_t width : {1, 5, 6, 7, 33}) {
                out.push_back({std::to_string(bitCount) + "-bit " + std::to_string(width) + " wide" +
                                   (topRowFirst ? ", top row first" : ""),
                               uncompressed(width, 23, bitCount, topRowFirst, seed++)});
            }
        }
    }
    Image cut{"24-bit, file cut inside a row", uncompressed(7, 19, 24, false, 99)};
    cut.file.resize(cut.file.size() - 7 * 24 - 5);  // rows of 21 bytes and 3 pad bytes
    out.push_back(cut);
    Image cutTop{"32-bit top row first, file cut inside a row", uncompressed(5, 19, 32, true, 98)};
    cutTop.file.resize(cutTop.file.size() - 5 * 4 * 6 - 3);
    out.push_back(cutTop);
    for (const std::int32_t width : {1, 9, 40}) {
        out.push_back({"RLE8 " + std::to_string(width) + " wide",
                       bmptest::rle8Bmp(width, 31, randomRle8Stream(width, 31, static_cast<unsigned>(width)))});
    }
    out.push_back({"RLE8 without end of bitmap", bmptest::rle8Bmp(12, 10, {5, 1, 0, 0, 0, 4, 1, 2, 3, 4, 0, 2, 3})});
    return out;
}

// Decodes the whole image band by band at random heights, top band first or
// bottom band first, into rows with a stride wider than the row, and checks
// that what lies between rows stays.
// With `incomplete`, notes whether any band said it was.
Bytes decodeInBands(BmpDecoder& decoder, PixelOrder order, std::int32_t step, std::mt19937& random,
                    bool* incomplete = nullptr, bool bottomUp = false)
{
    const std::size_t rowBytes = decoder.rowBytes(step);
    const std::size_t stride = rowBytes + 3;
    const std::int32_t rows = decoder.sampledHeight(step);
    Bytes image(static_cast<std::size_t>(rows) * rowBytes);
    // Bands of 1 to 9 rows; for images of millions of rows, up to about a
    // 2048th of the image, so that they take thousands of bands, not
    // millions. One buffer for every band, grown to the tallest band drawn
    // and never beyond (rows can be gigabytes wide); the first fault is
    // reported.
    const auto tallest = static_cast<std::uint32_t>(std::max(9, rows / 2048));
    Bytes out;
    for (std::int32_t done = 0; done < rows;) {
        const std::int32_t band =
            std::min<std::int32_t>(1 + static_cast<std::int32_t>(random() % tallest), rows - done);
        const std::int32_t row = bottomUp ? rows - done - band : done;
        const std::size_t bandSize = static_cast<std::size_t>(band) * stride;
        out.resize(std::max(out.size(), bandSize));
        std::fill(out.begin(), out.end(), 0xEE);
        if (!decoder.decodeRows(row, band, out.data(), bandSize, stride, {order, step})) {
            ADD_FAILURE() << "rows " << row << " to " << row + band - 1 << ": " << decoder.errorText();
            return image;
        }
        if (incomplete != nullptr) {
            *incomplete = *incomplete || decoder.incomplete();
        }
        for (std::int32_t i = 0; i < band; ++i) {
            const auto begin = out.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * stride);
            std::copy(begin, begin + static_cast<std::ptrdiff_t>(rowBytes),
                      image.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row + i) * rowBytes));
            if (!std::all_of(begin + static_cast<std::ptrdiff_t>(rowBytes), begin + static_cast<std::ptrdiff_t>(stride),
                             [](unsigned char byte) { return byte == 0xEE; })) {
                ADD_FAILURE() << "row " << row + i << " wrote between rows";
                return image;
            }
        }
        // Nothing past the band, either.
        if (!std::all_of(out.begin() + static_cast<std::ptrdiff_t>(bandSize), out.end(),
                         [](unsigned char byte) { return byte == 0xEE; })) {
            ADD_FAILURE() << "rows " << row << " to " << row + band - 1 << " wrote past the band";
            return image;
        }
        done += band;
    }
    return image;
}

// Rows and columns 0, step, 2 x step, ... of a loaded image's buffer.
Bytes sample(const Bmp& bmp, const unsigned char* pixels, std::int32_t step)
{
    const std::int32_t pixelBytes = bmp.bitCount() / 8;
    Bytes out;
    for (std::int32_t row = 0; row < bmp.height(); row += step) {
        for (std::int32_t column = 0; column < bmp.width(); column += step) {
            const unsigned char* at = pixels + (std::int64_t{row} * bmp.width() + column) * pixelBytes;
            out.insert(out.end(), at, at + pixelBytes);
        }
    }
    return out;
}

// Decodes `count` random rectangles (some empty, some touching the image's
// edges) of the image sampled every `step` pixels into rows with a stride
// wider than the rectangle, and checks each against the same pixels of
// `image` (the whole image, top row first, unpadded) and the bytes between
// rows as they were.
void expectRectsMatch(BmpDecoder& decoder, const Bytes& image, PixelOrder order, std::int32_t step, int count,
                      std::mt19937& random, PixelFormat format = PixelFormat::stored)
{
    const std::int64_t pixelBytes = format == PixelFormat::rgba8 ? 4 : decoder.bytesPerPixel();
    const std::int32_t columns = decoder.sampledWidth(step);
    const std::int32_t rows = decoder.sampledHeight(step);
    auto range = [&](std::int32_t size) {
        const auto first = static_cast<std::int32_t>(random() % static_cast<unsigned>(size + 1));
        return std::pair{first, static_cast<std::int32_t>(random() % static_cast<unsigned>(size - first + 1))};
    };
    for (int n = 0; n < count; ++n) {
        const auto [firstColumn, columnCount] = range(columns);
        const auto [firstRow, rowCount] = range(rows);
        SCOPED_TRACE("columns " + std::to_string(firstColumn) + " + " + std::to_string(columnCount) + ", rows " +
                     std::to_string(firstRow) + " + " + std::to_string(rowCount) + ", step " + std::to_string(step));
        const auto rowBytes = static_cast<std::size_t>(columnCount * pixelBytes);
        const std::size_t stride = rowBytes + 2;
        Bytes out(static_cast<std::size_t>(rowCount) * stride, 0xEE);
        ASSERT_TRUE(decoder.decodeRect(firstColumn, columnCount, firstRow, rowCount, out.data(), out.size(), stride,
                                       {order, step, format}))
            << decoder.errorText();
        Bytes expected;
        for (std::int64_t row = firstRow; row < firstRow + rowCount; ++row) {
            for (std::int64_t column = firstColumn; column < firstColumn + columnCount; ++column) {
                const auto at = static_cast<std::ptrdiff_t>((row * step * decoder.width() + column * step) * pixelBytes);
                expected.insert(expected.end(), image.begin() + at, image.begin() + at + pixelBytes);
            }
            expected.insert(expected.end(), {0xEE, 0xEE});
        }
        EXPECT_EQ(out, expected);
    }
}

struct BmpDecoderTest : ::testing::Test {
    bmptest::TempDir dir;
};

} // namespace

TEST_F(BmpDecoderTest, BandsPreviewsAndRectanglesEqualTheWholeImageOverMemoryAndFile)
{
    std::mt19937 random(7);
    for (const Image& image : images()) {
        SCOPED_TRACE(image.name);
        Bmp bmp;
        ASSERT_TRUE(bmp.loadFromMemory(image.file.data(), image.file.size())) << bmp.errorText();
        const std::string path = dir.write("image.bmp", image.file);
        bmptest::forEachPixelPath([&] {
            for (const bool fromFile : {false, true}) {
                SCOPED_TRACE(fromFile ? "file" : "memory");
                BmpDecoder decoder;
                ASSERT_TRUE(fromFile ? decoder.open(path.c_str())
                                     : decoder.open(image.file.data(), image.file.size()));
                EXPECT_EQ(decoder.width(), bmp.width());
                EXPECT_EQ(decoder.height(), bmp.height());
                EXPECT_EQ(decoder.bitCount(), bmp.bitCount());
                EXPECT_EQ(decoder.dataSize(), bmp.dataSize());
                for (const std::int32_t step : {1, 2, 3, 7, 40}) {
                    SCOPED_TRACE("step " + std::to_string(step));
                    bool incomplete = false;
                    EXPECT_EQ(decodeInBands(decoder, PixelOrder::file, step, random, &incomplete),
                              sample(bmp, bmp.pixels(), step));
                    EXPECT_EQ(decodeInBands(decoder, PixelOrder::redFirst, step, random),
                              sample(bmp, bmp.rgbPixels(), step));
                    // Some band of the whole image is short exactly when the load
                    // was; a preview may sample only rows the file has.
                    EXPECT_TRUE(step == 1 ? incomplete == bmp.incomplete() : bmp.incomplete() || !incomplete);
                    // Bottom band first, as an RLE8 stream is best read, from a fresh decoder.
                    BmpDecoder fresh;
                    ASSERT_TRUE(fromFile ? fresh.open(path.c_str()) : fresh.open(image.file.data(), image.file.size()));
                    bool freshIncomplete = false;
                    EXPECT_EQ(decodeInBands(fresh, PixelOrder::redFirst, step, random, &freshIncomplete, true),
                              sample(bmp, bmp.rgbPixels(), step));
                    EXPECT_TRUE(step == 1 ? freshIncomplete == bmp.incomplete() : bmp.incomplete() || !freshIncomplete);
                    const bmptest::ReferenceImage expected = bmptest::referenceLoad(image.file);
                    expectRectsMatch(decoder, expected.pixels, PixelOrder::file, step, 6, random);
                    expectRectsMatch(decoder, expected.rgbPixels, PixelOrder::redFirst, step, 6, random);
                    // RGBA rectangles hold what the same pixels of RGBA rows hold.
                    Bytes rgba(decoder.rowBytes(1, PixelFormat::rgba8) * static_cast<std::size_t>(decoder.height()));
                    ASSERT_TRUE(decoder.decodeRows(0, decoder.height(), rgba.data(), rgba.size(),
                                                   decoder.rowBytes(1, PixelFormat::rgba8),
                                                   {PixelOrder::redFirst, 1, PixelFormat::rgba8}));
                    expectRectsMatch(decoder, rgba, PixelOrder::redFirst, step, 4, random, PixelFormat::rgba8);
                }
            }
        });
    }
}

TEST_F(BmpDecoderTest, LoadFromMemoryGivesTheRecordLoadGivesForTheSameBytes)
{
    std::vector<Image> files = images();
    BmpFields badMagic;
    badMagic.magic0 = 'M';
    BmpFields farTooLarge;  // 64 MiB and a row, from one byte: the memory rule refuses it
    farTooLarge.width = 4096;
    farTooLarge.height = 16385;
    farTooLarge.bitCount = 8;
    files.push_back({"bad magic", bmptest::buildBmp(badMagic, {1, 2, 3, 4})});
    files.push_back({"far too large", bmptest::buildBmp(farTooLarge, {1})});
    files.push_back({"header only", bmptest::buildBmp(BmpFields{}, {})});
    Bmp none;
    EXPECT_FALSE(none.loadFromMemory(nullptr, 54));
    EXPECT_EQ(none.errorText(), "File name is not defined (NULL pointer).");
    for (const Image& image : files) {
        SCOPED_TRACE(image.name);
        const bmptest::ReferenceImage expected = bmptest::referenceLoad(image.file);
        Bmp fromFile;
        Bmp fromMemory;
        bmptest::expectMatchesReference(fromFile, fromFile.load(dir.write("same.bmp", image.file).c_str()),
                                        expected);
        bmptest::expectMatchesReference(
            fromMemory, fromMemory.loadFromMemory(image.file.data(), image.file.size()), expected);
        EXPECT_EQ(fromMemory.errorText(), fromFile.errorText());
    }
}

namespace {

// One file every reading path must agree on, and its test's name.
struct AgreementFile {
    std::string name;
    std::string path;
};

// Every file under the folders of IMAGECODEC_AGREEMENT_DIRS, a list of
// LABEL=FOLDER separated by colons; missing folders are passed over. One test
// case per file, so that CTest spreads them over the cores.
std::vector<AgreementFile> agreementFiles()
{
    std::vector<AgreementFile> files;
    std::istringstream dirs(IMAGECODEC_AGREEMENT_DIRS);
    for (std::string item; std::getline(dirs, item, ':');) {
        const std::size_t equals = item.find('=');
        const std::string label = item.substr(0, equals);
        const std::string folder = equals == std::string::npos ? "" : item.substr(equals + 1);
        if (folder.empty() || !std::filesystem::is_directory(folder)) {
            continue;
        }
        std::vector<AgreementFile> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            // Test names take letters, digits and underscores only.
            std::string name = label + "_" + std::filesystem::relative(entry.path(), folder).string();
            std::replace_if(
                name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
            found.push_back({name, entry.path().string()});
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

struct EveryReadingPath : ::testing::TestWithParam<AgreementFile> {};

} // namespace

TEST(EveryReadingPathFiles, TheLoadersCorpusIsThere)
{
    EXPECT_FALSE(agreementFiles().empty()) << "no corpus found in " << IMAGECODEC_AGREEMENT_DIRS;
}

TEST_P(EveryReadingPath, AgreesOnTheFile)
{
    // load on the file, loadFromMemory on its bytes, and the decoder band by
    // band and in random rectangles over both give the same record for every
    // file kept for fuzzing and every sample, good or broken.
    const std::string& path = GetParam().path;
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(GetParam().name)));
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << path;
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const bmptest::ReferenceImage expected = bmptest::referenceLoad(bytes);
    Bmp fromFile;
    Bmp fromMemory;
    const bool loaded = fromFile.load(path.c_str());
    bmptest::expectMatchesReference(fromFile, loaded, expected);
    // The collection's good files ("g") are whole, RLE8 ones included.
    EXPECT_FALSE(std::filesystem::path(path).parent_path().filename() == "g" && fromFile.incomplete());
    bmptest::expectMatchesReference(fromMemory, fromMemory.loadFromMemory(bytes), expected);
    for (const bool overFile : {false, true}) {
        BmpDecoder decoder;
        ASSERT_EQ(overFile ? decoder.open(path.c_str()) : decoder.open(bytes), loaded);
        if (!loaded) {
            EXPECT_EQ(decoder.errorCode(), fromFile.errorCode());
            continue;
        }
        ASSERT_EQ(decoder.dataSize(), fromFile.dataSize());
        bool incomplete = false;
        // Bottom band first, then top band first: RLE8 streams are
        // decoded from a kept place, then whole for bands going back.
        const Bytes pixels = decodeInBands(decoder, PixelOrder::file, 1, random, &incomplete, true);
        const Bytes rgb = decodeInBands(decoder, PixelOrder::redFirst, 1, random);
        EXPECT_EQ(pixels, expected.pixels);
        EXPECT_EQ(rgb, expected.rgbPixels);
        EXPECT_EQ(incomplete, expected.incomplete);
        for (const std::int32_t step : {1, 5}) {
            expectRectsMatch(decoder, step == 1 ? expected.pixels : expected.rgbPixels,
                             step == 1 ? PixelOrder::file : PixelOrder::redFirst, step, 2, random);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CorpusAndSamples, EveryReadingPath, ::testing::ValuesIn(agreementFiles()),
                         [](const ::testing::TestParamInfo<AgreementFile>& file) { return file.param.name; });

TEST_F(BmpDecoderTest, ABandIsIncompleteWhenTheFileEndsBeforeItsPixels)
{
    // 2x3 24-bit stored bottom row first in rows of 8 bytes, the file cut
    // three bytes into the middle row; the same RLE8 image with and without
    // its end-of-bitmap code.
    BmpFields fields;
    fields.width = 2;
    fields.height = 3;
    const Bytes cut = bmptest::buildBmp(fields, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9});
    const Bytes rle8 = bmptest::rle8Bmp(2, 3, {2, 1, 0, 0, 2, 2, 0, 0, 2, 3, 0, 1});
    const Bytes rle8Open = bmptest::rle8Bmp(2, 3, {2, 1, 0, 0, 2, 2, 0, 0, 2, 3});
    struct Case {
        const char* name;
        const Bytes& file;
        std::int32_t firstRow;
        std::int32_t rowCount;
        std::int32_t step;
        bool incomplete;
    };
    const std::vector<Case> cases = {
        {"bottom row, which the file has", cut, 2, 1, 1, false},
        {"middle row, cut short", cut, 1, 1, 1, true},
        {"top row, missing", cut, 0, 1, 1, true},
        {"the whole image", cut, 0, 3, 1, true},
        {"no rows", cut, 0, 0, 1, false},
        {"preview row of the bottom row", cut, 1, 1, 2, false},
        {"preview row of the top row", cut, 0, 1, 2, true},
        {"RLE8 with end of bitmap", rle8, 0, 3, 1, false},
        {"RLE8 without, top row", rle8Open, 0, 1, 1, true},
        {"RLE8 without, bottom row, below where the data ends", rle8Open, 2, 1, 1, false},
        {"RLE8 without, preview", rle8Open, 0, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpDecoder decoder;
        ASSERT_TRUE(decoder.open(c.file.data(), c.file.size()));
        EXPECT_FALSE(decoder.incomplete());
        Bytes out(3 * 6);
        ASSERT_TRUE(decoder.decodeRows(c.firstRow, c.rowCount, out.data(), out.size(), 6, {PixelOrder::file, c.step}));
        EXPECT_EQ(decoder.incomplete(), c.incomplete);
        // A refused band and closing clear it.
        EXPECT_FALSE(decoder.decodeRows(0, 4, out.data(), out.size(), 6));
        EXPECT_FALSE(decoder.incomplete());
        ASSERT_TRUE(decoder.decodeRows(c.firstRow, c.rowCount, out.data(), out.size(), 6, {PixelOrder::file, c.step}));
        EXPECT_EQ(decoder.incomplete(), c.incomplete);
        // The same rows as a rectangle of every column.
        const std::int32_t columns = decoder.sampledWidth(c.step);
        ASSERT_TRUE(decoder.decodeRect(0, columns, c.firstRow, c.rowCount, out, 6, {PixelOrder::file, c.step}));
        EXPECT_EQ(decoder.incomplete(), c.incomplete);
        decoder.close();
        EXPECT_FALSE(decoder.incomplete());
    }
}

TEST_F(BmpDecoderTest, RequestsThatDoNotFitWriteNothing)
{
    const Bytes file = uncompressed(5, 4, 24, false, 3);  // rows of 15 bytes
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.open(file.data(), file.size()));
    struct Case {
        const char* name;
        std::int32_t firstRow;
        std::int32_t rowCount;
        std::size_t outSize;
        std::size_t stride;
        std::int32_t step;
        bool nullOut;
    };
    const Case cases[] = {
        {"negative first row", -1, 1, 64, 15, 1, false},
        {"negative row count", 0, -1, 64, 15, 1, false},
        {"rows past the end", 3, 2, 64, 15, 1, false},
        {"first row past the end", 5, 0, 64, 15, 1, false},
        {"rows past the end of the preview", 1, 2, 64, 9, 2, false},
        {"stride below the row", 0, 2, 64, 14, 1, false},
        {"buffer one byte short", 0, 2, 29, 15, 1, false},
        {"buffer one byte short at a wide stride", 0, 3, 2 * 20 + 14, 20, 1, false},
        {"stride whose product overflows", 0, 4, 64, SIZE_MAX / 2, 1, false},
        {"null buffer", 0, 1, 64, 15, 1, true},
        {"step 0", 0, 1, 64, 15, 0, false},
        {"negative step", 0, 1, 64, 15, -2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(64, 0xAB);
        EXPECT_FALSE(decoder.decodeRows(c.firstRow, c.rowCount, c.nullOut ? nullptr : out.data(), c.outSize,
                                        c.stride, {PixelOrder::redFirst, c.step}));
        EXPECT_EQ(decoder.errorCode(), BmpError::invalidRows);
        EXPECT_STREQ(decoder.errorText(), "Rows, stride or buffer size do not fit the image.");
        EXPECT_EQ(out, Bytes(64, 0xAB));
    }
    // Rows of no bytes need no buffer.
    BmpFields noWidth;
    noWidth.width = 0;
    noWidth.height = 3;
    const Bytes empty = bmptest::buildBmp(noWidth, {0});
    BmpDecoder zero;
    ASSERT_TRUE(zero.open(empty.data(), empty.size()));
    EXPECT_TRUE(zero.decodeRows(0, 3, nullptr, 0, 0));
    // The exact fits succeed, and a closed decoder refuses everything.
    Bytes out(2 * 20 + 15, 0xAB);
    EXPECT_TRUE(decoder.decodeRows(0, 3, out.data(), out.size(), 20));
    EXPECT_TRUE(decoder.decodeRows(4, 0, nullptr, 0, 15));
    decoder.close();
    const Bytes before = out;
    EXPECT_FALSE(decoder.decodeRows(0, 1, out.data(), out.size(), 15));
    EXPECT_EQ(decoder.errorCode(), BmpError::invalidRows);
    EXPECT_EQ(out, before);
}

TEST_F(BmpDecoderTest, OpenGivesTheLoadersErrors)
{
    BmpFields badMagic;
    badMagic.magic1 = 'X';
    BmpFields oneBit;
    oneBit.bitCount = 1;
    BmpFields rle4;
    rle4.bitCount = 8;
    rle4.compression = 2;
    const std::pair<const char*, Bytes> files[] = {
        {"bad magic", bmptest::buildBmp(badMagic, {0, 0, 0, 0})},
        {"1-bit", bmptest::buildBmp(oneBit, {0, 0, 0, 0})},
        {"compression 2", bmptest::buildBmp(rle4, {0, 0, 0, 0})},
        {"too short", Bytes{'B', 'M', 0, 0}},
        {"empty", Bytes{}},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        Bmp bmp;
        EXPECT_FALSE(bmp.loadFromMemory(file));
        const std::string path = dir.write("bad.bmp", file);
        BmpDecoder fromMemory;
        BmpDecoder fromFile;
        EXPECT_FALSE(fromMemory.open(file));
        EXPECT_FALSE(fromFile.open(path.c_str()));
        for (const BmpDecoder* decoder : {&fromMemory, &fromFile}) {
            EXPECT_EQ(decoder->errorCode(), bmp.errorCode());
            EXPECT_EQ(decoder->errorText(), bmp.errorText());
            EXPECT_FALSE(decoder->isOpen());
            EXPECT_EQ(decoder->width(), 0);
        }
    }
    BmpDecoder decoder;
    EXPECT_FALSE(decoder.open(nullptr));
    EXPECT_EQ(decoder.errorCode(), BmpError::noPath);
    EXPECT_FALSE(decoder.open(nullptr, 10));
    EXPECT_EQ(decoder.errorCode(), BmpError::noPath);
    EXPECT_FALSE(decoder.open(nullptr, 0));  // no bytes: empty input
    EXPECT_EQ(decoder.errorCode(), BmpError::tooShort);
    EXPECT_FALSE(decoder.open((dir.path() / "missing.bmp").c_str()));
    EXPECT_EQ(decoder.errorCode(), BmpError::openFailed);
    EXPECT_EQ(decoder.systemError(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(decoder.open(dir.path().c_str()));
    EXPECT_EQ(decoder.errorCode(), BmpError::openFailed);
    EXPECT_EQ(decoder.systemError(), std::errc::is_a_directory);

    // A regular file whose first bytes the kernel refuses to read: this
    // process's memory at address 0.
    Bmp bmp;
    EXPECT_FALSE(bmp.load("/proc/self/mem"));
    EXPECT_EQ(bmp.errorCode(), BmpError::readFailed);
    EXPECT_EQ(bmp.systemError(), std::errc::io_error);
    EXPECT_FALSE(decoder.open("/proc/self/mem"));
    EXPECT_EQ(decoder.errorCode(), BmpError::readFailed);
    EXPECT_EQ(decoder.systemError(), std::errc::io_error);
}

TEST_F(BmpDecoderTest, MovesHandTheOpenSourceOverAndLeaveTheSourceClosed)
{
    const Bytes file = uncompressed(6, 3, 32, false, 5);
    Bmp bmp;
    ASSERT_TRUE(bmp.loadFromMemory(file.data(), file.size()));
    BmpDecoder first;
    ASSERT_TRUE(first.open(dir.write("moved.bmp", file).c_str()));
    // A failed call leaves an error on the open decoder; the moved-from one
    // is closed, as when constructed, without it.
    Bytes out(24);
    EXPECT_FALSE(first.decodeRows(3, 1, out.data(), out.size(), 24));
    BmpDecoder second(std::move(first));
    EXPECT_FALSE(first.isOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(first.errorCode(), BmpError::none);
    EXPECT_STREQ(first.errorText(), "No error.");
    EXPECT_EQ(first.width(), 0);
    EXPECT_EQ(first.dataSize(), 0);
    EXPECT_FALSE(first.decodeRows(0, 1, out.data(), out.size(), 24));
    EXPECT_EQ(first.errorCode(), BmpError::invalidRows);

    BmpDecoder third;
    EXPECT_FALSE(second.decodeRows(3, 1, out.data(), out.size(), 24));
    third = std::move(second);
    EXPECT_FALSE(second.isOpen());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(second.errorCode(), BmpError::none);
    EXPECT_STREQ(second.errorText(), "No error.");
    ASSERT_TRUE(third.isOpen());
    ASSERT_TRUE(third.decodeRows(2, 1, out.data(), out.size(), 24, {PixelOrder::file, 1}));
    EXPECT_EQ(out, Bytes(bmp.pixels() + 48, bmp.pixels() + 72));
}

TEST_F(BmpDecoderTest, AFileBandOrRectangleReadsOnlyTheHeaderAndItsPixels)
{
    // 24-bit 10 x 40: stored rows of 30 pixel bytes and 2 pad bytes.
    constexpr std::int64_t kStored = 32;
    constexpr std::int64_t kOffset = 54;
    for (const bool topRowFirst : {false, true}) {
        SCOPED_TRACE(topRowFirst ? "top row first" : "bottom row first");
        const std::string path = dir.write("rows.bmp", uncompressed(10, 40, 24, topRowFirst, 11));
        // Whole rows (columnCount -1) may read their padding too; a
        // rectangle reads from its first sampled pixel to its last.
        struct Case {
            std::int32_t firstColumn;
            std::int32_t columnCount;
            std::int32_t firstRow;
            std::int32_t rowCount;
            std::int32_t step;
        };
        for (const Case c : {Case{0, -1, 0, 1, 1}, Case{0, -1, 13, 5, 1}, Case{0, -1, 39, 1, 1},
                             Case{0, -1, 2, 3, 4}, Case{3, 4, 7, 6, 1}, Case{9, 1, 0, 40, 1}, Case{1, 2, 1, 5, 3},
                             Case{0, 1, 0, 3, 7}}) {
            const std::int32_t columnCount = c.columnCount < 0 ? (10 + c.step - 1) / c.step : c.columnCount;
            SCOPED_TRACE("columns " + std::to_string(c.firstColumn) + " + " + std::to_string(columnCount) +
                         ", rows " + std::to_string(c.firstRow) + " + " + std::to_string(c.rowCount) + ", step " +
                         std::to_string(c.step));
            BmpDecoder decoder;
            readRanges.clear();
            watching = true;
            ASSERT_TRUE(decoder.open(path.c_str()));
            const std::size_t rowBytes = static_cast<std::size_t>(columnCount) * 3;
            Bytes out(static_cast<std::size_t>(c.rowCount) * rowBytes);
            ASSERT_TRUE(decoder.decodeRect(c.firstColumn, columnCount, c.firstRow, c.rowCount, out.data(), out.size(),
                                           rowBytes, {PixelOrder::redFirst, c.step}));
            watching = false;
            ASSERT_FALSE(readRanges.empty());
            // Every byte read is in the header or in the band's or rectangle's part of a stored row.
            std::vector<bool> allowed(54 + 40 * kStored, false);
            std::fill(allowed.begin(), allowed.begin() + kOffset, true);
            for (std::int32_t i = 0; i < c.rowCount; ++i) {
                const std::int64_t imageRow = std::int64_t{c.firstRow + i} * c.step;
                const std::int64_t stored = topRowFirst ? imageRow : 39 - imageRow;
                const auto row = allowed.begin() + kOffset + stored * kStored;
                if (c.columnCount < 0) {
                    std::fill(row, row + kStored, true);
                } else {
                    std::fill(row + c.firstColumn * c.step * 3, row + ((c.firstColumn + columnCount - 1) * c.step + 1) * 3,
                              true);
                }
            }
            for (const auto& [from, to] : readRanges) {
                for (off_t at = from; at < to; ++at) {
                    ASSERT_TRUE(at < static_cast<off_t>(allowed.size()) && allowed[static_cast<std::size_t>(at)])
                        << "byte " << at << " read";
                }
            }
        }
    }
}

TEST_F(BmpDecoderTest, Rle8BandsInStoredOrderReadTheStreamOnceForwardAndABandGoingBackOnceMore)
{
    const Bytes file = bmptest::rle8Bmp(200, 3001, randomRle8Stream(200, 3001, 5));
    const bmptest::ReferenceImage expected = bmptest::referenceLoad(file);
    const std::string path = dir.write("rle8.bmp", file);
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.open(path.c_str()));
    EXPECT_TRUE(decoder.prefersBottomUp());
    // Bottom band first, each read going on from where the last one ended.
    std::mt19937 random(9);
    Bytes image(expected.pixels.size());
    readRanges.clear();
    watching = true;
    ASSERT_GT(file.size(), 4 * (std::size_t{64} << 10)) << "a stream of several chunks";
    for (std::int32_t end = 3001; end > 0;) {
        const std::int32_t rows = std::min<std::int32_t>(1 + static_cast<std::int32_t>(random() % 40), end);
        const auto at = static_cast<std::size_t>(end - rows) * 200;
        ASSERT_TRUE(decoder.decodeRows(end - rows, rows, image.data() + at, image.size() - at, 200));
        EXPECT_FALSE(decoder.incomplete());
        end -= rows;
    }
    watching = false;
    EXPECT_EQ(image, expected.pixels);
    ASSERT_FALSE(readRanges.empty());
    for (std::size_t k = 1; k < readRanges.size(); ++k) {
        EXPECT_GE(readRanges[k].first, readRanges[k - 1].first) << "read " << k << " went back";
    }
    // A band that goes back reads the stream once more, and then no band reads.
    Bytes band(10 * 200);
    readRanges.clear();
    watching = true;
    ASSERT_TRUE(decoder.decodeRows(100, 10, band.data(), band.size(), 200));
    EXPECT_FALSE(readRanges.empty());
    EXPECT_EQ(band, Bytes(expected.pixels.begin() + 100 * 200, expected.pixels.begin() + 110 * 200));
    readRanges.clear();
    ASSERT_TRUE(decoder.decodeRows(2990, 10, band.data(), band.size(), 200));
    ASSERT_TRUE(decoder.decodeRows(2, 4, band.data(), band.size(), 200, {PixelOrder::file, 3}));
    watching = false;
    EXPECT_TRUE(readRanges.empty());
    Bytes sampledRow;  // the preview's first row: image row 6, every third pixel
    for (std::size_t column = 0; column < 200; column += 3) {
        sampledRow.push_back(expected.pixels[6 * 200 + column]);
    }
    EXPECT_EQ(Bytes(band.begin(), band.begin() + 67), sampledRow);

    // Uncompressed files cost the same in any order.
    const Bytes plain = uncompressed(4, 4, 24, false, 2);
    ASSERT_TRUE(decoder.open(plain.data(), plain.size()));
    EXPECT_FALSE(decoder.prefersBottomUp());
    decoder.close();
    EXPECT_FALSE(decoder.prefersBottomUp());
}

TEST_F(BmpDecoderTest, AMemoryBandTouchesNoPageOfOtherRows)
{
    // 8-bit 4096 x 8: each stored row fills one page of its own. The pages of
    // all rows but the band's are made unreadable, so touching one kills the
    // test.
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_EQ(page, 4096) << "the fixture lays rows out on 4096-byte pages";
    BmpFields fields;
    fields.width = 4096;
    fields.height = 8;
    fields.bitCount = 8;
    fields.dataOffset = page;  // rows start on a page
    const Bytes rows = bmptest::pattern(4096 * 8, 21);
    const Bytes file = bmptest::buildBmp(fields, bmptest::storedRows(rows, 4096, 8));
    ASSERT_EQ(file.size(), static_cast<std::size_t>(9 * page));
    void* mapped = mmap(nullptr, file.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapped);
    std::copy(file.begin(), file.end(), bytes);
    // Image rows 3 and 4 are stored rows 4 and 3, pages 5 and 4 of the file.
    for (int storedRow = 0; storedRow < 8; ++storedRow) {
        if (storedRow != 3 && storedRow != 4) {
            ASSERT_EQ(mprotect(bytes + (1 + storedRow) * page, static_cast<std::size_t>(page), PROT_NONE), 0);
        }
    }
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.open(bytes, file.size()));
    Bytes out(2 * 4096);
    ASSERT_TRUE(decoder.decodeRows(3, 2, out.data(), out.size(), 4096));
    EXPECT_EQ(out, Bytes(rows.begin() + 3 * 4096, rows.begin() + 5 * 4096));
    munmap(mapped, file.size());
}

TEST_F(BmpDecoderTest, AFileChangedSinceOpenFailsItsNextBandAndEveryLaterOne)
{
    // Two images of the same size: a band must never give the second's
    // rows under the first's header.
    const Bytes first = uncompressed(6, 12, 24, false, 31);
    const Bytes second = uncompressed(6, 12, 24, false, 32);
    const Bytes firstRle8 = bmptest::rle8Bmp(9, 12, randomRle8Stream(9, 12, 33));
    Bytes secondRle8 = firstRle8;
    std::reverse(secondRle8.begin() + 54 + 1024, secondRle8.end());
    auto cutToHalf = [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 54 + 6 * 24), 0); };
    auto rewriteInPlace = [](const std::string& path, const Bytes& bytes) {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    struct Case {
        const char* name;
        bool rle8;
        bool duringTheBand;  // else between two bands
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"rewritten in place", false, false, [&](const std::string& path) { rewriteInPlace(path, second); }},
        {"rewritten in place while the band is read", false, true,
         [&](const std::string& path) { rewriteInPlace(path, second); }},
        {"truncated and written again", false, false,
         [&](const std::string& path) { dir.write(path.substr(dir.path().string().size() + 1), second); }},
        {"cut to half", false, false, cutToHalf},
        {"cut to half while the band is read", false, true,
         cutToHalf},
        {"grown", false, false, [&](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::app).put('x');
         }},
        {"RLE8 rewritten in place", true, false, [&](const std::string& path) { rewriteInPlace(path, secondRle8); }},
        {"RLE8 rewritten in place while the stream is read", true, true,
         [&](const std::string& path) { rewriteInPlace(path, secondRle8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& original = c.rle8 ? firstRle8 : first;
        const std::string path = dir.write("changing.bmp", original);
        // Times an hour back, so that the change moves them even on a coarse clock.
        const timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        BmpDecoder decoder;
        ASSERT_TRUE(decoder.open(path.c_str()));
        const std::size_t rowBytes = decoder.rowBytes();
        Bytes band(4 * rowBytes);
        if (c.duringTheBand) {
            beforeNextRead = [&] { c.change(path); };
        } else {
            ASSERT_TRUE(decoder.decodeRows(0, 4, band.data(), band.size(), rowBytes));
            c.change(path);
        }
        EXPECT_FALSE(decoder.decodeRows(4, 4, band.data(), band.size(), rowBytes));
        EXPECT_FALSE(beforeNextRead) << "the band read nothing";
        beforeNextRead = nullptr;
        EXPECT_EQ(decoder.errorCode(), BmpError::fileChanged);
        EXPECT_STREQ(decoder.errorText(), "The file changed while it was being read.");
        EXPECT_FALSE(decoder.systemError());
        for (const std::int32_t row : {0, 8}) {
            EXPECT_FALSE(decoder.decodeRows(row, 4, band.data(), band.size(), rowBytes));
            EXPECT_EQ(decoder.errorCode(), BmpError::fileChanged);
        }
    }

}

namespace {

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// How much the peak resident memory of a fresh child process grows while it
// runs `work`, in KiB; -1 when the work fails. A child, so that the peaks of
// earlier tests cannot hide the growth.
template <class Work>
long peakGrowthKiB(Work work)
{
    int channel[2];
    if (pipe(channel) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const long before = peakResidentKiB();
        const long growth = work() ? peakResidentKiB() - before : -1;
        const bool sent = write(channel[1], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    long growth = -1;
    if (child < 0 || read(channel[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) {
        growth = -1;
    }
    close(channel[0]);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    return growth;
}

} // namespace

TEST_F(BmpDecoderTest, APreviewOrRectangleOfAWideRowCostsItsOwnSize)
{
    // One 24-bit row of 512 MiB in a sparse file of a few real KiB: its
    // first and last pixels, and one in the middle, hold data.
    constexpr std::int64_t kWidth = (std::int64_t{512} << 20) / 3;
    constexpr std::int64_t kStep = std::int64_t{1} << 18;
    BmpFields fields;
    fields.width = static_cast<std::int32_t>(kWidth);
    fields.height = 1;
    const std::string path = dir.write("wide.bmp", bmptest::buildBmp(fields, {1, 2, 3}));
    const std::int64_t dataSize = kWidth * 3;
    const std::int64_t middle = 300 * kStep;  // a sampled pixel
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const unsigned char pixel[3] = {4, 5, 6};
        const unsigned char last[3] = {7, 8, 9};
        EXPECT_EQ(pwrite(fd, pixel, 3, 54 + middle * 3), 3);
        EXPECT_EQ(pwrite(fd, last, 3, 54 + dataSize - 3), 3);
        EXPECT_EQ(ftruncate(fd, 54 + ((dataSize + 3) & ~3)), 0);
        close(fd);
    }
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    ASSERT_LT(status.st_blocks * 512, 1 << 20) << "the file system keeps no holes";

    BmpDecoder decoder;
    ASSERT_TRUE(decoder.open(path.c_str()));
    const auto step = static_cast<std::int32_t>(kStep);
    const std::size_t previewBytes = decoder.rowBytes(step);
    ASSERT_EQ(previewBytes, 683U * 3);  // about 2 KiB
    Bytes preview(previewBytes);
    ASSERT_TRUE(decoder.decodeRows(0, 1, preview.data(), preview.size(), previewBytes, {PixelOrder::file, step}));
    EXPECT_EQ(Bytes(preview.begin(), preview.begin() + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(Bytes(preview.begin() + 900, preview.begin() + 903), (Bytes{4, 5, 6}));
    EXPECT_EQ(std::count(preview.begin(), preview.end(), 0), static_cast<std::ptrdiff_t>(previewBytes) - 6);
    // The rectangle of 1000 pixels around the middle one, and the last pixel.
    Bytes rect(3000);
    ASSERT_TRUE(decoder.decodeRect(static_cast<std::int32_t>(middle - 500), 1000, 0, 1, rect.data(), rect.size(), 3000,
                                   {PixelOrder::redFirst, 1}));
    EXPECT_EQ(Bytes(rect.begin() + 1500, rect.begin() + 1503), (Bytes{6, 5, 4}));
    EXPECT_EQ(std::count(rect.begin(), rect.end(), 0), 2997);
    ASSERT_TRUE(decoder.decodeRect(static_cast<std::int32_t>(kWidth - 1), 1, 0, 1, rect.data(), 3, 3,
                                   {PixelOrder::file, 1}));
    EXPECT_EQ(Bytes(rect.begin(), rect.begin() + 3), (Bytes{7, 8, 9}));

    // Each costs about its own size, not the row's 512 MiB.
    const std::pair<const char*, std::function<bool()>> works[] = {
        {"preview", [&] {
             BmpDecoder fresh;
             Bytes out(previewBytes);
             return fresh.open(path.c_str()) &&
                    fresh.decodeRows(0, 1, out.data(), out.size(), out.size(), {PixelOrder::redFirst, step});
         }},
        {"rectangle of the half-size preview", [&] {
             BmpDecoder fresh;
             Bytes out(fresh.open(path.c_str()) ? fresh.rowBytes(2) / 4096 : 0);
             return fresh.decodeRect(0, static_cast<std::int32_t>(out.size() / 3), 0, 1, out.data(), out.size(),
                                     out.size(), {PixelOrder::file, 2});
         }},
        {"rectangle", [&] {
             BmpDecoder fresh;
             Bytes out(3000);
             return fresh.open(path.c_str()) && fresh.decodeRect(static_cast<std::int32_t>(middle - 500), 1000, 0, 1,
                                                                 out.data(), out.size(), out.size());
         }},
    };
    for (const auto& [name, work] : works) {
        SCOPED_TRACE(name);
        const long growthKiB = peakGrowthKiB(work);
        ASSERT_GE(growthKiB, 0);
        EXPECT_LT(growthKiB, 8 * 1024);
    }
}

TEST_F(BmpDecoderTest, Rle8BandsBottomBandFirstHoldOneBandNotTheImage)
{
    // 8190 x 8192, every pixel written by runs: a whole decoded image would
    // be 64 MiB of touched pages.
    constexpr std::int32_t kWidth = 8190;
    constexpr std::int32_t kHeight = 8192;
    const std::string path = dir.write("tall.bmp", bmptest::rle8Bmp(kWidth, kHeight, everyPixelByRuns(kWidth, kHeight)));
    constexpr std::int32_t kBand = 64;
    const long growthKiB = peakGrowthKiB([&] {
        BmpDecoder decoder;
        if (!decoder.open(path.c_str()) || !decoder.prefersBottomUp()) {
            return false;
        }
        Bytes band(kBand * decoder.rowBytes());
        for (std::int32_t end = kHeight; end > 0; end -= kBand) {
            if (!decoder.decodeRows(end - kBand, kBand, band.data(), band.size(), decoder.rowBytes()) ||
                band[0] != 1 + (kHeight - (end - kBand) - 1) % 250) {
                return false;
            }
        }
        return true;
    });
    ASSERT_GE(growthKiB, 0) << "a band failed or held other pixels";
    EXPECT_LT(growthKiB, 8 * 1024) << "one band is 512 KiB; the image 64 MiB";
}

// Palette entry i is red i, green 255 - i, blue 7.
Bytes rampPalette(int entries)
{
    std::vector<std::uint32_t> rgb;
    for (int i = 0; i < entries; ++i) {
        rgb.push_back(static_cast<std::uint32_t>(i) << 16 | static_cast<std::uint32_t>(255 - i) << 8 | 7U);
    }
    return bmptest::paletteOf(rgb);
}

TEST_F(BmpDecoderTest, RunLengthRgbaBandsBottomBandFirstHoldOneBandNotTheImage)
{
    // 8190 x 8192, every pixel written by runs: the whole image in RGBA
    // would be 256 MiB of touched pages, one band of 64 rows 2 MiB.
    constexpr std::int32_t kWidth = 8190;
    constexpr std::int32_t kHeight = 8192;
    constexpr std::int32_t kBand = 64;
    for (const int bitCount : {8, 4}) {
        SCOPED_TRACE(bitCount == 8 ? "RLE8" : "RLE4");
        bmptest::VariantFields fields;
        fields.width = kWidth;
        fields.height = kHeight;
        fields.bitCount = static_cast<std::int16_t>(bitCount);
        fields.compression = bitCount == 8 ? 1 : 2;
        fields.palette = rampPalette(1 << bitCount);
        const std::string path = dir.write("tall.bmp", bmptest::variantBmp(fields, everyPixelByRuns(kWidth, kHeight)));
        const DecodeOptions rgba{PixelOrder::redFirst, 1, PixelFormat::rgba8};
        const long growthKiB = peakGrowthKiB([&] {
            BmpDecoder decoder;
            if (!decoder.open(path.c_str(), imagecodec::Variants::all) || !decoder.prefersBottomUp()) {
                return false;
            }
            const std::size_t rowBytes = decoder.rowBytes(1, PixelFormat::rgba8);
            Bytes band(kBand * rowBytes);
            for (std::int32_t end = kHeight; end > 0; end -= kBand) {
                // The band's top row is stored row kHeight - (end - kBand) - 1.
                const int value = 1 + (kHeight - (end - kBand) - 1) % 250;
                const int index = bitCount == 8 ? value : value >> 4;
                if (!decoder.decodeRows(end - kBand, kBand, band.data(), band.size(), rowBytes, rgba) ||
                    band[0] != index || band[1] != 255 - index || band[2] != 7 || band[3] != 255) {
                    return false;
                }
            }
            return true;
        });
        ASSERT_GE(growthKiB, 0) << "a band failed or held other pixels";
        EXPECT_LT(growthKiB, 8 * 1024) << "one band is 2 MiB; the image 256 MiB";
    }
}

TEST_F(BmpDecoderTest, RunLengthRgbaBandsInStoredOrderReadForwardAndMatchTheReference)
{
    constexpr std::int32_t kWidth = 200;
    constexpr std::int32_t kHeight = 3001;
    struct Case {
        const char* name;
        int bitCount;
        bool cut;  // the file ends halfway through the stream, with no end-of-bitmap code
    };
    const Case cases[] = {{"RLE8", 8, false}, {"RLE4", 4, false}, {"RLE24", 24, false}, {"RLE4 cut", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bmptest::VariantFields fields;
        fields.headerSize = c.bitCount == 24 ? 64 : 40;
        fields.width = kWidth;
        fields.height = kHeight;
        fields.bitCount = static_cast<std::int16_t>(c.bitCount);
        fields.compression = c.bitCount == 8 ? 1 : c.bitCount == 4 ? 2 : 4;
        if (c.bitCount <= 8) {
            fields.palette = rampPalette(1 << c.bitCount);
        }
        Bytes stream = randomRle8Stream(kWidth, kHeight, 11, c.bitCount);
        if (c.cut) {
            stream.resize(stream.size() / 2);
        }
        const Bytes file = bmptest::variantBmp(fields, stream);
        ASSERT_GT(file.size(), std::size_t{64} << 10) << "a stream of more than one chunk";
        const bmptest::ReferenceRgba expected = bmptest::referenceRgba(file);
        ASSERT_EQ(expected.error, BmpError::none);
        const std::string path = dir.write("rle.bmp", file);

        // Whole rows at step 1, then rectangles of a preview, each bottom
        // band first from a fresh open, every read going on from the last.
        struct Walk {
            std::int32_t step;
            std::int32_t firstColumn;
            std::int32_t columnCount;
        };
        for (const Walk walk : {Walk{1, 0, kWidth}, Walk{3, 10, 40}}) {
            SCOPED_TRACE(walk.step);
            BmpDecoder decoder;
            ASSERT_TRUE(decoder.open(path.c_str(), imagecodec::Variants::all));
            EXPECT_TRUE(decoder.prefersBottomUp());
            const DecodeOptions options{PixelOrder::redFirst, walk.step, PixelFormat::rgba8};
            const std::int32_t rows = decoder.sampledHeight(walk.step);
            const auto rowBytes = static_cast<std::size_t>(walk.columnCount) * 4;
            Bytes got(static_cast<std::size_t>(rows) * rowBytes);
            Bytes want(got.size());
            for (std::int32_t row = 0; row < rows; ++row) {
                for (std::int32_t column = 0; column < walk.columnCount; ++column) {
                    const std::size_t from =
                        (static_cast<std::size_t>(row * walk.step) * kWidth +
                         static_cast<std::size_t>((walk.firstColumn + column) * walk.step)) * 4;
                    std::copy_n(expected.pixels.begin() + static_cast<std::ptrdiff_t>(from), 4,
                                want.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * rowBytes +
                                                                           static_cast<std::size_t>(column) * 4));
                }
            }
            std::mt19937 random(9);
            readRanges.clear();
            watching = true;
            bool someIncomplete = false;
            for (std::int32_t end = rows; end > 0;) {
                const std::int32_t count = std::min<std::int32_t>(1 + static_cast<std::int32_t>(random() % 40), end);
                const std::size_t at = static_cast<std::size_t>(end - count) * rowBytes;
                ASSERT_TRUE(decoder.decodeRect(walk.firstColumn, walk.columnCount, end - count, count,
                                               got.data() + at, got.size() - at, rowBytes, options));
                // Whole rows are incomplete exactly when a row lacks data.
                bool lacking = false;
                for (std::int32_t i = end - count; i < end; ++i) {
                    lacking = lacking || expected.rowIncomplete[static_cast<std::size_t>(i * walk.step)];
                }
                EXPECT_TRUE(lacking || !decoder.incomplete());
                if (walk.step == 1) {
                    EXPECT_EQ(decoder.incomplete(), lacking) << "band ending at " << end;
                }
                someIncomplete = someIncomplete || decoder.incomplete();
                end -= count;
            }
            watching = false;
            EXPECT_EQ(someIncomplete, c.cut);
            EXPECT_EQ(got, want);
            ASSERT_FALSE(readRanges.empty());
            for (std::size_t k = 1; k < readRanges.size(); ++k) {
                EXPECT_GE(readRanges[k].first, readRanges[k - 1].first) << "read " << k << " went back";
            }
            // A band that goes back reads the stream once more and then
            // nothing, and holds the same pixels.
            Bytes band(10 * rowBytes);
            readRanges.clear();
            watching = true;
            ASSERT_TRUE(decoder.decodeRect(walk.firstColumn, walk.columnCount, 100, 10, band.data(), band.size(),
                                           rowBytes, options));
            EXPECT_FALSE(readRanges.empty());
            readRanges.clear();
            ASSERT_TRUE(decoder.decodeRect(walk.firstColumn, walk.columnCount, 50, 10, band.data(), band.size(),
                                           rowBytes, options));
            watching = false;
            EXPECT_TRUE(readRanges.empty());
            EXPECT_EQ(band, Bytes(want.begin() + static_cast<std::ptrdiff_t>(50 * rowBytes),
                                  want.begin() + static_cast<std::ptrdiff_t>(60 * rowBytes)));
        }
    }
}

TEST_F(BmpDecoderTest, AnRgbaPreviewReadsOnlyBytesNearItsSampledPixels)
{
    // 4-bit 100000 x 3: stored rows of 50000 bytes. A preview of every 1000th
    // pixel reads, of each sampled row, the bytes from the byte-aligned
    // group of 8 pixels before each sampled pixel up to that pixel.
    constexpr std::int64_t kWidth = 100000;
    constexpr std::int64_t kStored = kWidth / 2;
    constexpr std::int32_t kStep = 1000;
    bmptest::BmpFields fields;
    fields.width = kWidth;
    fields.height = 3;
    fields.bitCount = 4;
    fields.paletteBytes = 64;
    const std::string path = dir.write("wide.bmp", bmptest::buildBmp(fields, bmptest::pattern(3 * kStored, 4)));
    const std::int64_t offset = 14 + 40 + 64;
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.open(path.c_str(), imagecodec::Variants::all));
    const imagecodec::DecodeOptions preview{PixelOrder::redFirst, kStep, imagecodec::PixelFormat::rgba8};
    const std::size_t rowBytes = decoder.rowBytes(kStep, imagecodec::PixelFormat::rgba8);
    Bytes out(static_cast<std::size_t>(decoder.sampledHeight(kStep)) * rowBytes);
    readRanges.clear();
    watching = true;
    ASSERT_TRUE(decoder.decodeRows(0, decoder.sampledHeight(kStep), out.data(), out.size(), rowBytes, preview));
    watching = false;
    ASSERT_FALSE(readRanges.empty());
    std::vector<bool> allowed(static_cast<std::size_t>(offset + 3 * kStored), false);
    const std::int64_t storedRow = 2;  // image row 0 is stored last
    for (std::int64_t column = 0; column < kWidth; column += kStep) {
        const std::int64_t rowStart = offset + storedRow * kStored;
        const auto begin = allowed.begin() + rowStart + column / 8 * 8 / 2;
        std::fill(begin, allowed.begin() + rowStart + column / 2 + 1, true);
    }
    for (const auto& [from, to] : readRanges) {
        for (off_t at = from; at < to; ++at) {
            ASSERT_TRUE(at < static_cast<off_t>(allowed.size()) && allowed[static_cast<std::size_t>(at)])
                << "byte " << at << " read";
        }
    }
}
