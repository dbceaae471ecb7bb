// What no file and no fault can make load do: block, read an RLE8 stream
// into memory whatever its length, make pages resident that the file does
// not fill, or leave a record half loaded when an allocation fails.
//
// Memory is measured in a fresh child process, under real limits where they
// show the bound. This program also replaces the allocation functions the
// library obtains its buffers with (malloc, calloc, mmap), so that a test can
// make the n-th of them fail; unarmed, they are the C library's own.
#include "BmpBuilder.h"
#include "ChildRun.h"
#include "imagecodec/Bmp.h"
#include "imagecodec/BmpDecoder.h"
#include "imagecodec/RunLength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using bmptest::BmpFields;
using bmptest::Bytes;
using imagecodec::Bmp;
using imagecodec::BmpDecoder;
using imagecodec::BmpError;

#if defined(__SANITIZE_ADDRESS__)
#define IMAGECODEC_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGECODEC_UNDER_SANITIZER 1
#endif
#endif

// The sanitizer brings allocation functions of its own, which these would
// bypass; there the tests that need them say so and skip.
#ifndef IMAGECODEC_UNDER_SANITIZER
namespace {

// -1: allocations pass. n >= 0: n more succeed, then the next one fails.
long allocationsBeforeFailure = -1;
// Counts allocations while set.
bool countingAllocations = false;
long allocationsCounted = 0;

bool allocationFails()
{
    if (countingAllocations) {
        ++allocationsCounted;
    }
    if (allocationsBeforeFailure < 0) {
        return false;
    }
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        return true;
    }
    --allocationsBeforeFailure;
    return false;
}

} // namespace

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);

extern "C" void* malloc(size_t size)
{
    if (allocationFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    if (allocationFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    if (allocationFails()) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}
#endif

namespace {

using bmptest::ChildResult;
using bmptest::kMiB;
using bmptest::peakResidentKiB;

// Children of these tests that outlive this are killed.
constexpr std::chrono::seconds kChildTimeout(60);

// The growth of the child's peak resident memory over one load, in KiB; -1
// when the load fails.
ChildResult loadInChild(const std::string& path, long addressSpaceLimit = 0)
{
    return bmptest::runInChild(
        [&] {
            const long before = peakResidentKiB();
            Bmp bmp;
            return bmp.load(path.c_str()) ? peakResidentKiB() - before : -1L;
        },
        {.addressSpaceLimit = addressSpaceLimit, .timeout = kChildTimeout});
}

std::int64_t nonZeroBytes(const unsigned char* bytes, std::int64_t size)
{
    return size - std::count(bytes, bytes + size, 0);
}

// Writes `head` and makes the file `length` bytes long; the rest is a hole.
void writeSparse(const std::string& path, const Bytes& head, off_t length)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(ftruncate(fd, length), 0);
    close(fd);
}

#ifndef IMAGECODEC_UNDER_SANITIZER
bool isEmpty(const Bmp& bmp)
{
    return bmp.width() == 0 && bmp.height() == 0 && bmp.bitCount() == 0 && bmp.dataSize() == 0 &&
           bmp.pixels() == nullptr && bmp.rgbPixels() == nullptr && bmp.errorCode() == BmpError::none &&
           bmp.errorText() == "No error.";
}
#endif

// Resident memory a load may add beyond what its file fills. The
// sanitizer's shadow of two 64 MiB buffers adds up to 16 MiB of its own.
#ifdef IMAGECODEC_UNDER_SANITIZER
constexpr long kSlackKiB = 24 * 1024;
#else
constexpr long kSlackKiB = 8 * 1024;
#endif

struct BmpLoadLimits : ::testing::Test {
    bmptest::TempDir dir;
};

} // namespace

TEST_F(BmpLoadLimits, NoKindOfFileMakesOpeningBlock)
{
    // A FIFO without a writer blocks a plain open for reading; with a
    // writer, the first read would block. Each is refused as not a regular
    // file, at once, in a child killed if it hangs.
    const std::string fifo = (dir.path() / "pipe.bmp").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = "/dev/zero";
    struct Case {
        const char* name;
        std::string path;
        bool withWriter;
    };
    for (const Case& c : {Case{"FIFO without a writer", fifo, false}, Case{"FIFO with a writer", fifo, true},
                          Case{"character device", device, false}}) {
        SCOPED_TRACE(c.name);
        const int writer = c.withWriter ? open(c.path.c_str(), O_RDWR) : -1;
        const ChildResult result = bmptest::runInChild(
            [&] {
                Bmp bmp;
                BmpDecoder decoder;
                const bool refused = !bmp.load(c.path.c_str()) && bmp.errorCode() == BmpError::openFailed &&
                                     bmp.errorText() == "Failed to open a BMP file to read." &&
                                     !decoder.open(c.path.c_str()) && decoder.errorCode() == BmpError::openFailed;
                return refused ? 1L : 0L;
            },
            {.timeout = std::chrono::seconds(10)});
        if (writer >= 0) {
            close(writer);
        }
        EXPECT_TRUE(result.finished) << "load blocked on " << c.path;
        EXPECT_EQ(result.value, 1);
    }
}

TEST_F(BmpLoadLimits, Rle8MemoryStaysBoundedWhateverTheFilesLength)
{
    // 1 x 1 RLE8: a run of one pixel, then a sparse tail of zeros (end-of-line
    // codes) of 3 GiB or 200 GiB. Under a 64 MiB address-space limit the load
    // must succeed and stay small.
    const Bytes head = bmptest::rle8Bmp(1, 1, {1, 7});
    struct Case {
        const char* name;
        off_t length;
    };
    for (const Case c : {Case{"3 GiB tail", off_t{3} << 30}, Case{"200 GiB tail", off_t{200} << 30}}) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / "tail.bmp").string();
        writeSparse(path, head, c.length);
#ifdef IMAGECODEC_UNDER_SANITIZER
        const ChildResult result = loadInChild(path);  // the sanitizer's shadow memory defeats address limits
#else
        const ChildResult result = loadInChild(path, 64 * kMiB);
#endif
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.status, 0) << "2: the load ran out of its address space";
        EXPECT_GE(result.value, 0);
        EXPECT_LT(result.value, 4 * 1024) << "KiB of growth";
        Bmp bmp;
        ASSERT_TRUE(bmp.load(path.c_str()));
        EXPECT_EQ(bmp.pixels()[0], 7);
        EXPECT_EQ(bmp.rgbPixels()[0], 7);
    }

    // A real 64 MiB stream that never fills its 16 x 16 image (delta codes
    // that stay put) is read to its end-of-bitmap code, through a bounded
    // buffer: the run after it lands.
    Bytes stream;
    stream.reserve(64 * kMiB + 8);
    while (stream.size() < static_cast<std::size_t>(64 * kMiB)) {
        stream.insert(stream.end(), {0, 2, 0, 0});
    }
    stream.insert(stream.end(), {3, 9, 0, 1});
    const std::string path = dir.write("long.bmp", bmptest::rle8Bmp(16, 16, stream));
    stream = Bytes();
    const ChildResult result = loadInChild(path);
    ASSERT_TRUE(result.finished);
    EXPECT_GE(result.value, 0);
    EXPECT_LT(result.value, 4 * 1024) << "KiB of growth for a 64 MiB stream and a 256-byte image";
    Bmp bmp;
    ASSERT_TRUE(bmp.load(path.c_str()));
    EXPECT_EQ(Bytes(bmp.pixels() + 15 * 16, bmp.pixels() + 15 * 16 + 4), (Bytes{9, 9, 9, 0}));
}

TEST_F(BmpLoadLimits, AStreamReadInChunksDecodesAsAWhole)
{
    // Streams of several hundred KiB of random codes, mostly literal blocks of
    // odd lengths, so that chunk boundaries fall inside every kind of code.
    // The expected image is built beside the stream by the plain rules:
    // runs and literals clipped at the row's end, end-of-line and delta
    // moving the position, nothing after the image is full.
    constexpr std::int32_t kWidth = 301;
    constexpr std::int32_t kHeight = 2000;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto below = [&](unsigned n) { return static_cast<std::int64_t>(random() % n); };
        Bytes stream;
        Bytes expected(static_cast<std::size_t>(kWidth) * kHeight, 0);
        std::int64_t row = 0;
        std::int64_t column = 0;
        auto put = [&](unsigned char value) {
            if (column < kWidth) {
                expected[static_cast<std::size_t>((kHeight - 1 - row) * kWidth + column)] = value;
                ++column;
            }
        };
        while (row < kHeight) {
            const std::int64_t kind = below(10);
            if (kind == 0) {
                stream.insert(stream.end(), {0, 0});
                column = 0;
                ++row;
            } else if (kind == 1) {
                const auto dx = static_cast<unsigned char>(below(40));
                const auto dy = static_cast<unsigned char>(below(2));
                stream.insert(stream.end(), {0, 2, dx, dy});
                column = std::min<std::int64_t>(column + dx, kWidth);
                row += dy;
            } else if (kind < 4) {
                const auto count = static_cast<unsigned char>(1 + below(255));
                const auto value = static_cast<unsigned char>(1 + below(255));
                stream.insert(stream.end(), {count, value});
                for (int i = 0; i < count; ++i) {
                    put(value);
                }
            } else {
                const auto count = static_cast<unsigned char>(3 + below(253));
                stream.insert(stream.end(), {0, count});
                for (int i = 0; i < count; ++i) {
                    const auto value = static_cast<unsigned char>(1 + below(255));
                    stream.push_back(value);
                    put(value);
                }
                if (count % 2 != 0) {
                    stream.push_back(0);
                }
            }
        }
        stream.insert(stream.end(), {5, 9, 0, 1});  // past the full image: ignored
        ASSERT_GT(stream.size(), 4 * imagecodec::detail::kRle8ChunkBytes);
        const Bytes file = bmptest::rle8Bmp(kWidth, kHeight, stream);
        Bmp bmp;
        ASSERT_TRUE(bmp.load(dir.write("chunks.bmp", file).c_str()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bmp.pixels()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bmp.rgbPixels()));
        BmpDecoder decoder;
        ASSERT_TRUE(decoder.open(file.data(), file.size()));
        Bytes decoded(expected.size());
        ASSERT_TRUE(decoder.decodeRows(0, kHeight, decoded.data(), decoded.size(), kWidth));
        EXPECT_EQ(decoded, expected);
    }
}

TEST_F(BmpLoadLimits, PagesNoCodeWroteStayUntouchedInBothBuffers)
{
    // 8192 x 8192 8-bit is 64 MiB per buffer. Without a palette the RLE8
    // file is 188 bytes.
    BmpFields fields;
    fields.width = 8192;
    fields.height = 8192;
    fields.bitCount = 8;
    fields.compression = 1;
    Bytes deltasOnly;  // 32 deltas of 255 rows and one of 32 reach the last row
    for (int i = 0; i < 32; ++i) {
        deltasOnly.insert(deltasOnly.end(), {0, 2, 255, 255});
    }
    deltasOnly.insert(deltasOnly.end(), {0, 2, 0, 32, 0, 1});
    ASSERT_EQ(bmptest::buildBmp(fields, deltasOnly).size(), 188U);
    // Runs in the bottom row, the middle and the top row; deltas between.
    Bytes fewRuns = {255, 1, 0, 2, 0, 255};
    for (int i = 0; i < 15; ++i) {
        fewRuns.insert(fewRuns.end(), {0, 2, 0, 255});
    }
    fewRuns.insert(fewRuns.end(), {0, 2, 100, 16, 3, 2});
    for (int i = 0; i < 16; ++i) {
        fewRuns.insert(fewRuns.end(), {0, 2, 0, 255});
    }
    fewRuns.insert(fewRuns.end(), {0, 2, 0, 15, 0, 2, 200, 0, 1, 3, 0, 1});
    // The same size uncompressed and cut short: two pixels of the bottom row.
    BmpFields cutShort = fields;
    cutShort.compression = 0;
    struct Case {
        const char* name;
        Bytes file;
        std::int64_t nonZero;
    };
    const Case cases[] = {
        {"RLE8, delta codes only", bmptest::buildBmp(fields, deltasOnly), 0},
        {"RLE8, three runs far apart", bmptest::buildBmp(fields, fewRuns), 255 + 3 + 1},
        {"uncompressed, cut short", bmptest::buildBmp(cutShort, {1, 2}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("blank.bmp", c.file);
        const ChildResult result = loadInChild(path);
        ASSERT_TRUE(result.finished);
        ASSERT_GE(result.value, 0);
        EXPECT_LT(result.value, kSlackKiB) << "KiB of growth; the buffers are 128 MiB together";
        Bmp bmp;
        ASSERT_TRUE(bmp.load(path.c_str()));
        EXPECT_EQ(nonZeroBytes(bmp.pixels(), bmp.dataSize()), c.nonZero);
        EXPECT_EQ(nonZeroBytes(bmp.rgbPixels(), bmp.dataSize()), c.nonZero);
    }
}

TEST_F(BmpLoadLimits, AnAllocationFailureLeavesTheRecordEmptyOrAsItWas)
{
#ifdef IMAGECODEC_UNDER_SANITIZER
    GTEST_SKIP() << "allocation functions cannot be replaced under the sanitizer";
#else
    // One image per way a buffer is obtained: the C heap, the C heap zeroed,
    // fresh zero pages, pages made present at once, and RLE8 with its chunk.
    const Bytes small = bmptest::uncompressedBmp(5, 3, 24, bmptest::pattern(45));
    Bytes cut = bmptest::uncompressedBmp(1024, 1024, 24, bmptest::pattern(3 * kMiB));  // 3 MiB
    cut.resize(cut.size() / 2);
    const Bytes large = bmptest::uncompressedBmp(4096, 2100, 32, bmptest::pattern(4096 * 2100 * 4));  // 33 MiB
    const Bytes rle8 = bmptest::rle8Bmp(64, 64, {10, 3, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1});
    const Bytes earlier = bmptest::uncompressedBmp(2, 2, 8, {1, 2, 3, 4});
    struct Case {
        const char* name;
        const Bytes& file;
    };
    for (const Case& c : {Case{"small", small}, Case{"cut short", cut}, Case{"large", large}, Case{"RLE8", rle8}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("image.bmp", c.file);
        Bmp expected;
        countingAllocations = true;
        allocationsCounted = 0;
        ASSERT_TRUE(expected.load(path.c_str()));
        countingAllocations = false;
        const long allocations = allocationsCounted;
        ASSERT_GE(allocations, 2) << "both buffers";
        for (const bool fromMemory : {false, true}) {
            for (long failing = 0; failing < allocations; ++failing) {
                SCOPED_TRACE((fromMemory ? "loadFromMemory, allocation " : "load, allocation ") +
                             std::to_string(failing));
                Bmp bmp;
                ASSERT_TRUE(bmp.loadFromMemory(earlier.data(), earlier.size()));
                bool threw = false;
                allocationsBeforeFailure = failing;
                try {
                    fromMemory ? bmp.loadFromMemory(c.file.data(), c.file.size()) : bmp.load(path.c_str());
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
                allocationsBeforeFailure = -1;
                EXPECT_TRUE(threw);
                EXPECT_TRUE(isEmpty(bmp));
                // And the record works as new afterwards.
                ASSERT_TRUE(bmp.load(path.c_str()));
                EXPECT_TRUE(std::equal(bmp.rgbPixels(), bmp.rgbPixels() + bmp.dataSize(), expected.rgbPixels()));
            }
        }
        // Copy-assignment: the target is as it was, buffers and all.
        for (long failing = 0; failing < 2; ++failing) {
            SCOPED_TRACE("assignment, allocation " + std::to_string(failing));
            Bmp target;
            ASSERT_TRUE(target.loadFromMemory(earlier.data(), earlier.size()));
            const unsigned char* pixelsBefore = target.pixels();
            const unsigned char* rgbBefore = target.rgbPixels();
            bool threw = false;
            allocationsBeforeFailure = failing;
            try {
                target = expected;
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            allocationsBeforeFailure = -1;
            EXPECT_TRUE(threw);
            EXPECT_EQ(target.width(), 2);
            EXPECT_EQ(target.dataSize(), 4);
            EXPECT_EQ(target.pixels(), pixelsBefore);
            EXPECT_EQ(target.rgbPixels(), rgbBefore);
            EXPECT_EQ(Bytes(target.pixels(), target.pixels() + 4), (Bytes{1, 2, 3, 4}));
        }
    }
#endif
}
