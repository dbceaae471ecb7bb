#include "BmpBuilder.h"
#include "ChildRun.h"
#include "StoreInput.h"
#include "StoreTestFiles.h"
#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using bmptest::Bytes;
using bmptest::expectedFile;
using bmptest::namesIn;
using bmptest::readFile;
using imagecodec::Bmp;

namespace {

const std::string kOpenFailed = "Failed to open an optput file.";
const std::string kWriteFailed = "Failed to write the BMP file.";

// Runs `body` in a forked child, so that the limits and the identity it
// changes stay out of the test process. Returns the child's exit status.
int inChild(const std::function<int()>& body)
{
    const bmptest::ChildResult result = bmptest::runInChild([&] { return static_cast<long>(body()); });
    return result.finished && result.signal == 0 && result.status == 0 ? static_cast<int>(result.value) : -1;
}

// Outside root's reach: root ignores permission bits, so a child running as
// root becomes the unprivileged "nobody" first.
bool dropRoot()
{
    constexpr uid_t kNobody = 65534;
    return ::geteuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

mode_t permissionsOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

struct StoreFixture : ::testing::Test {
    bmptest::TempDir dir;
    Bmp bmp;

    fs::path at(const std::string& name) const { return dir.path() / name; }

    bool store(const fs::path& path, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
               const Bytes& rows)
    {
        return bmp.store(path.c_str(), width, height, bytesPerPixel, rows.data(), rows.size());
    }
};

using BmpStore = StoreFixture;

} // namespace

TEST_F(BmpStore, ThreeByTwoRgbIsTheExpected78Bytes)
{
    const Bytes rows = {
        1, 2, 3, 4, 5, 6, 7, 8, 9,            // top row, red first
        11, 12, 13, 14, 15, 16, 17, 18, 19,   // bottom row
    };
    const Bytes expected = {
        'B', 'M',          // bfType
        78, 0, 0, 0,       // bfSize
        0, 0,              // bfReserved1
        0, 0,              // bfReserved2
        54, 0, 0, 0,       // bfOffBits
        40, 0, 0, 0,       // biSize
        3, 0, 0, 0,        // biWidth
        2, 0, 0, 0,        // biHeight
        1, 0,              // biPlanes
        24, 0,             // biBitCount
        0, 0, 0, 0,        // biCompression
        24, 0, 0, 0,       // biSizeImage: two rows of 9 bytes and 3 pad bytes
        0x13, 0x0B, 0, 0,  // biXPelsPerMeter, 2835
        0x13, 0x0B, 0, 0,  // biYPelsPerMeter, 2835
        0, 0, 0, 0,        // biClrUsed
        0, 0, 0, 0,        // biClrImportant
        13, 12, 11, 16, 15, 14, 19, 18, 17, 0, 0, 0,  // bottom row, blue first, padded
        3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0,           // top row
    };
    const Bytes before = rows;
    // In memory: the table of depths shows these are the bytes store writes.
    Bytes file;
    ASSERT_TRUE(bmp.storeToMemory(file, 3, 2, 3, rows.data(), rows.size()));
    EXPECT_EQ(bmp.errorText(), "No error.");
    EXPECT_EQ(file, expected);
    EXPECT_EQ(rows, before);
}

TEST_F(BmpStore, FourByFourGreyIsTheExpected1094Bytes)
{
    const Bytes rows = {
        0, 1, 2, 3,      // top row
        10, 11, 12, 13,  //
        20, 21, 22, 23,  //
        30, 31, 32, 33,  // bottom row
    };
    Bytes expected = {
        'B', 'M',          // bfType
        0x46, 0x04, 0, 0,  // bfSize, 1094
        0, 0,              // bfReserved1
        0, 0,              // bfReserved2
        0x36, 0x04, 0, 0,  // bfOffBits, 1078: header and palette
        40, 0, 0, 0,       // biSize
        4, 0, 0, 0,        // biWidth
        4, 0, 0, 0,        // biHeight
        1, 0,              // biPlanes
        8, 0,              // biBitCount
        0, 0, 0, 0,        // biCompression
        16, 0, 0, 0,       // biSizeImage
        0x13, 0x0B, 0, 0,  // biXPelsPerMeter, 2835
        0x13, 0x0B, 0, 0,  // biYPelsPerMeter, 2835
        0, 1, 0, 0,        // biClrUsed, 256
        0, 0, 0, 0,        // biClrImportant
    };
    for (int grey = 0; grey < 256; ++grey) {
        const auto value = static_cast<unsigned char>(grey);
        expected.insert(expected.end(), {value, value, value, 0});  // blue, green, red, 0
    }
    expected.insert(expected.end(), {30, 31, 32, 33, 20, 21, 22, 23, 10, 11, 12, 13, 0, 1, 2, 3});
    ASSERT_EQ(expected.size(), 1094U);
    Bytes file;
    ASSERT_TRUE(bmp.storeToMemory(file, 4, 4, 1, rows.data(), rows.size()));
    EXPECT_EQ(file, expected);
}

TEST_F(BmpStore, EveryDepthAndPaddingRoundTrips)
{
    // Widths 1 to 4 need every padding from 0 to 3 bytes at 1 and 3 bytes per
    // pixel; rows of 100001 pixels are longer than the writer's chunk.
    const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 2}, {7, 3}, {47, 33}, {100001, 3}};
    for (const int bytesPerPixel : {1, 2, 3, 4}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(bytesPerPixel) + " bytes per pixel, " + std::to_string(size[0]) + "x" +
                         std::to_string(size[1]));
            const Bytes rows = bmptest::pattern(static_cast<std::size_t>(size[0] * size[1] * bytesPerPixel),
                                                static_cast<unsigned>(size[0] + bytesPerPixel));
            const Bytes before = rows;
            ASSERT_TRUE(store(at("image.bmp"), size[0], size[1], bytesPerPixel, rows));
            EXPECT_EQ(bmp.errorText(), "No error.");
            EXPECT_EQ(rows, before);
            EXPECT_EQ(readFile(at("image.bmp")), expectedFile(size[0], size[1], bytesPerPixel, rows));
            Bytes inMemory(7, 0xEE);
            ASSERT_TRUE(bmp.storeToMemory(inMemory, size[0], size[1], bytesPerPixel, rows.data(), rows.size()));
            EXPECT_EQ(inMemory, readFile(at("image.bmp"))) << "not the bytes store writes";

            Bmp loaded;
            ASSERT_TRUE(loaded.load(at("image.bmp").c_str()));
            EXPECT_EQ(loaded.width(), size[0]);
            EXPECT_EQ(loaded.height(), size[1]);
            EXPECT_EQ(loaded.bitCount(), bytesPerPixel * 8);
            ASSERT_EQ(static_cast<std::size_t>(loaded.dataSize()), rows.size());
            const unsigned char* back = bytesPerPixel >= 3 ? loaded.rgbPixels() : loaded.pixels();
            EXPECT_EQ(Bytes(back, back + loaded.dataSize()), rows);
        }
    }
}

TEST_F(BmpStore, RefusesWithAClearSentence)
{
    const Bytes rows(18);
    struct Case {
        const char* name;
        bool withPath;
        bool withRows;
        std::int32_t width;
        std::int32_t height;
        std::int32_t bytesPerPixel;
        std::size_t rowsSize;
        const char* text;
    };
    const char* noName = "File name is not specified (NULL pointer).";
    const char* zero = "Zero width or height.";
    const char* negative = "Negative width or height.";
    const char* depth = "Bytes per pixel must be 1, 2, 3 or 4.";
    const char* tooLarge = "Image is too large for a BMP file.";
    const char* small = "Pixel buffer is smaller than the image.";
    const std::vector<Case> cases = {
        {"absent path", false, true, 3, 2, 3, 18, noName},
        {"absent rows", true, false, 3, 2, 3, 18, noName},
        {"absent path before zero width", false, true, 0, 2, 3, 18, noName},
        {"zero width", true, true, 0, 2, 3, 18, zero},
        {"zero height", true, true, 3, 0, 3, 18, zero},
        {"zero width before negative height", true, true, 0, -2, 3, 18, zero},
        {"zero height before a bad depth", true, true, 3, 0, 9, 18, zero},
        {"negative width", true, true, -3, 2, 3, 18, negative},
        {"negative height", true, true, 3, -2, 3, 18, negative},
        {"height -2^31", true, true, 3, INT_MIN, 3, 18, negative},
        {"0 bytes per pixel", true, true, 3, 2, 0, 18, depth},
        {"5 bytes per pixel", true, true, 3, 2, 5, 18, depth},
        {"-3 bytes per pixel", true, true, 3, 2, -3, 18, depth},
        {"rows one byte short", true, true, 3, 2, 3, 17, small},
        {"no rows at all", true, true, 1, 1, 1, 0, small},
        // bfSize is always 2 more than a multiple of 4: 2^32 - 2 is the
        // largest that fits, and 2^32 + 2 the smallest that does not.
        {"bfSize 2^32 - 2, unpadded", true, true, 1073741810, 1, 4, 18, small},
        {"bfSize 2^32 + 2, unpadded", true, true, 1073741811, 1, 4, 18, tooLarge},
        {"bfSize 2^32 - 2, padded", true, true, 715827873, 2, 3, 18, small},
        {"bfSize 2^32 + 2, padded", true, true, 477218582, 3, 3, 18, tooLarge},
        {"bfSize 2^32 - 2, with palette", true, true, 2147483108, 2, 1, 18, small},
        {"bfSize 2^32 + 2, with palette", true, true, 858993244, 5, 1, 18, tooLarge},
        {"width x height x 4 past 2^63", true, true, INT_MAX, INT_MAX, 4, 18, tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = at("image.bmp");
        EXPECT_FALSE(bmp.store(c.withPath ? path.c_str() : nullptr, c.width, c.height, c.bytesPerPixel,
                               c.withRows ? rows.data() : nullptr, c.rowsSize));
        EXPECT_EQ(bmp.errorText(), c.text);
        EXPECT_EQ(bmp.systemError(), std::error_code());
        EXPECT_TRUE(namesIn(dir.path()).empty());
        if (c.withRows) {
            EXPECT_FALSE(bmp.store(c.withPath ? path.c_str() : nullptr, c.width, c.height, c.bytesPerPixel,
                                   std::span<const unsigned char>(rows.data(), c.rowsSize)));
            EXPECT_EQ(bmp.errorText(), c.text);
            EXPECT_TRUE(namesIn(dir.path()).empty());
        }
        if (c.withPath) {
            // In memory: the same checks in the same order, and the
            // caller's bytes left as they were.
            Bytes out(5, 0xEE);
            EXPECT_FALSE(bmp.storeToMemory(out, c.width, c.height, c.bytesPerPixel, c.withRows ? rows.data() : nullptr,
                                           c.rowsSize));
            EXPECT_EQ(bmp.errorText(), c.text);
            EXPECT_EQ(bmp.systemError(), std::error_code());
            EXPECT_EQ(out, Bytes(5, 0xEE));
        }
    }
    // A span is never absent: an empty one, even with no data, is too small.
    EXPECT_FALSE(bmp.store(at("image.bmp").c_str(), 1, 1, 1, std::span<const unsigned char>()));
    EXPECT_EQ(bmp.errorText(), small);
    Bytes out;
    EXPECT_FALSE(bmp.storeToMemory(out, 1, 1, 1, std::span<const unsigned char>()));
    EXPECT_EQ(bmp.errorText(), small);
}

TEST_F(BmpStore, ChangesOnlyTheErrorTextOfTheRecord)
{
    const Bytes image = bmptest::pattern(18);
    ASSERT_TRUE(bmp.load(dir.write("loaded.bmp", bmptest::uncompressedBmp(3, 2, 24, image)).c_str()));
    const unsigned char* pixels = bmp.pixels();
    const unsigned char* rgbPixels = bmp.rgbPixels();
    const Bytes rows = bmptest::pattern(5 * 4, 7);

    EXPECT_FALSE(store(at("grey.bmp"), 0, 4, 1, rows));
    EXPECT_EQ(bmp.errorText(), "Zero width or height.");
    ASSERT_TRUE(store(at("grey.bmp"), 5, 4, 1, rows));
    EXPECT_EQ(bmp.errorText(), "No error.");
    Bytes inMemory;
    EXPECT_FALSE(bmp.storeToMemory(inMemory, 5, -4, 1, rows.data(), rows.size()));
    EXPECT_EQ(bmp.errorText(), "Negative width or height.");
    ASSERT_TRUE(bmp.storeToMemory(inMemory, 5, 4, 1, rows.data(), rows.size()));
    EXPECT_EQ(bmp.errorText(), "No error.");

    EXPECT_EQ(bmp.width(), 3);
    EXPECT_EQ(bmp.height(), 2);
    EXPECT_EQ(bmp.bitCount(), 24);
    EXPECT_EQ(bmp.dataSize(), 18);
    EXPECT_EQ(bmp.pixels(), pixels);
    EXPECT_EQ(bmp.rgbPixels(), rgbPixels);
    EXPECT_EQ(Bytes(bmp.pixels(), bmp.pixels() + 18), image);
}

TEST_F(BmpStore, ReplacementKeepsThePermissionBitsOfTheOldFile)
{
    // A umask of 022 tells the bits of a fresh file apart from both the old
    // file's 0640 and the 0600 of a bare temporary file.
    const mode_t savedMask = ::umask(022);
    const Bytes rows = bmptest::pattern(2 * 2 * 3);
    const fs::path old = dir.write("old.bmp", Bytes(5000, 0xEE));
    fs::permissions(old, fs::perms(0640));
    const bool replaced = store(old, 2, 2, 3, rows);
    const bool created = store(at("new.bmp"), 2, 2, 3, rows);
    ::umask(savedMask);

    ASSERT_TRUE(replaced);
    ASSERT_TRUE(created);
    EXPECT_EQ(readFile(old), expectedFile(2, 2, 3, rows));
    EXPECT_EQ(permissionsOf(old), 0640U);
    EXPECT_EQ(permissionsOf(at("new.bmp")), 0644U);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"new.bmp", "old.bmp"}));
}

TEST_F(BmpStore, ReplacesTheFileALinkLeadsTo)
{
    const Bytes rows = bmptest::pattern(3 * 1 * 4);
    const Bytes expected = expectedFile(3, 1, 4, rows);
    struct Case {
        const char* name;
        const char* link;
        std::string leadsTo;
        const char* file;  // what the link finally names, inside "sub"
    };
    const std::vector<Case> cases = {
        {"relative link", "rel", "sub/real.bmp", "real.bmp"},
        {"absolute link", "abs", (dir.path() / "sub/real.bmp").string(), "real.bmp"},
        {"chain of links", "chain", "rel", "real.bmp"},
        {"link in a subfolder", "sub/up", "../sub/real.bmp", "real.bmp"},
        {"dangling link", "dangling", "sub/new.bmp", "new.bmp"},
    };
    fs::create_directory(at("sub"));
    fs::create_symlink("sub/real.bmp", at("rel"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(at("sub/new.bmp"));
        dir.write("sub/real.bmp", Bytes(100, 0xEE));
        if (!fs::is_symlink(at(c.link))) {
            fs::create_symlink(c.leadsTo, at(c.link));
        }
        ASSERT_TRUE(store(at(c.link), 3, 1, 4, rows)) << bmp.errorText();
        EXPECT_TRUE(fs::is_symlink(at(c.link)));
        EXPECT_EQ(fs::read_symlink(at(c.link)).string(), c.leadsTo);
        EXPECT_EQ(readFile(at("sub") / c.file), expected);
    }
    // No temporary file is left beside the links or the files they lead to.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"abs", "chain", "dangling", "rel", "sub"}));
    EXPECT_EQ(namesIn(at("sub")), (std::vector<std::string>{"new.bmp", "real.bmp", "up"}));
}

TEST_F(BmpStore, PathWithoutAFolderIsInTheWorkingDirectory)
{
    const Bytes rows = bmptest::pattern(6);
    const int status = inChild([&] {
        return ::chdir(dir.path().c_str()) == 0 && bmp.store("here.bmp", 2, 3, 1, rows.data(), rows.size()) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(at("here.bmp")), expectedFile(2, 3, 1, rows));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"here.bmp"});
}

TEST_F(BmpStore, WriteErrorKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    // 400x400 at 3 bytes per pixel is about 470 KiB: several chunks. The
    // limits cut into the header, the first chunk and a later chunk.
    const Bytes rows = bmptest::pattern(400 * 400 * 3);
    const Bytes old = bmptest::pattern(1000, 99);
    for (const rlim_t limit : {rlim_t{20}, rlim_t{4096}, rlim_t{300000}}) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        const fs::path path = dir.write("old.bmp", old);
        const int status = inChild([&] {
            // Ignored, the signal turns into a plain write error.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
                return 3;
            }
            if (store(path, 400, 400, 3, rows)) {
                return 1;
            }
            return bmp.errorText() == kWriteFailed && bmp.systemError() == std::errc::file_too_large ? 0 : 2;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readFile(path), old);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"old.bmp"});
    }
}

TEST_F(BmpStore, PlacesThatCannotBeWrittenAreLeftAlone)
{
    const Bytes rows = bmptest::pattern(4);
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    fs::create_directory(at("folder"));
    fs::create_symlink("loop", at("loop"));
    struct Case {
        const char* name;
        std::string path;
        std::error_condition reason;  // what the system says, if anything
    };
    const auto system = [](std::errc error) { return std::make_error_condition(error); };
    const std::vector<Case> cases = {
        {"missing folder", at("missing/image.bmp").string(), system(std::errc::no_such_file_or_directory)},
        {"a folder", at("folder").string(), system(std::errc::is_a_directory)},
        {"a pipe without a reader", at("pipe").string(), system(std::errc::no_such_device_or_address)},
        {"a device", "/dev/null", {}},
        {"a link to itself", at("loop").string(), system(std::errc::too_many_symbolic_link_levels)},
        {"path ending in a slash", at("image.bmp").string() + "/", system(std::errc::is_a_directory)},
        {"empty path", "", system(std::errc::no_such_file_or_directory)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(bmp.store(c.path.c_str(), 1, 1, 4, rows.data(), rows.size()));
        EXPECT_EQ(bmp.errorText(), kOpenFailed);
        EXPECT_EQ(bmp.systemError(), c.reason) << bmp.systemError().message();
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "loop", "pipe"}));
        EXPECT_TRUE(namesIn(at("folder")).empty());
        EXPECT_TRUE(fs::is_fifo(at("pipe")));
    }
}

TEST_F(BmpStore, WritesWhatAPlainOpenMayWriteWithoutWritePermission)
{
    const Bytes rows = bmptest::pattern(4);
    const Bytes old = bmptest::pattern(10);
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directory(at("locked"));
    fs::create_directory(at("open"));
    const fs::path inLocked = dir.write("locked/writable.bmp", old);
    const fs::path readOnly = dir.write("open/read-only.bmp", old);
    fs::permissions(inLocked, fs::perms(0666));
    fs::permissions(readOnly, fs::perms(0444));
    fs::permissions(at("locked"), fs::perms(0555));
    fs::permissions(at("open"), fs::perms(0777));
    struct Case {
        fs::path path;
        bool written;  // else refused, as by a plain open
    };
    // A writable file in a folder that takes no new names is written in
    // place, as a plain open writes it.
    for (const Case& c : {Case{at("locked/new.bmp"), false}, Case{inLocked, true}, Case{readOnly, false}}) {
        SCOPED_TRACE(c.path.string());
        dir.write("locked/writable.bmp", old);
        const int status = inChild([&] {
            if (!dropRoot()) {
                return 3;
            }
            if (store(c.path, 1, 1, 4, rows) != c.written) {
                return 1;
            }
            if (c.written) {
                return 0;
            }
            return bmp.errorText() == kOpenFailed && bmp.systemError() == std::errc::permission_denied ? 0 : 2;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(namesIn(at("locked")), std::vector<std::string>{"writable.bmp"});
        EXPECT_EQ(namesIn(at("open")), std::vector<std::string>{"read-only.bmp"});
        EXPECT_EQ(readFile(inLocked), c.written ? expectedFile(1, 1, 4, rows) : old);
        EXPECT_EQ(readFile(readOnly), old);
    }
    // Lets the temporary folder be removed.
    fs::permissions(at("locked"), fs::perms(0755));
}

TEST_F(BmpStore, AFullDiskIsAWriteErrorWithItsReason)
{
    // A file system of 64 KiB, mounted in a mount namespace of the child's
    // own, so that nothing outside sees it.
    const fs::path mountPoint = at("small");
    fs::create_directory(mountPoint);
    const Bytes rows = bmptest::pattern(400 * 400 * 3);
    const Bytes old = bmptest::pattern(1000, 99);
    const int status = inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("imagecodec-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return 3;
        }
        std::ofstream(mountPoint / "old.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
        if (store(mountPoint / "new.bmp", 400, 400, 3, rows) || bmp.errorText() != kWriteFailed ||
            bmp.systemError() != std::errc::no_space_on_device) {
            return 1;
        }
        if (store(mountPoint / "old.bmp", 400, 400, 3, rows) || bmp.errorText() != kWriteFailed ||
            bmp.systemError() != std::errc::no_space_on_device) {
            return 1;
        }
        return readFile(mountPoint / "old.bmp") == old &&
                       namesIn(mountPoint) == std::vector<std::string>{"old.bmp"}
                   ? 0
                   : 2;
    });
    if (status == 3) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    EXPECT_EQ(status, 0) << "1: wrong outcome, 2: the old file changed or something was left";
}

namespace {

// A shell command's success, its output out of sight.
bool shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file system made by `make` in an image file of `kib` KiB, mounted by
// `mount` at `mountPoint` in the calling child's own mount namespace. The
// commands see the image as IMAGE and the mount point as MOUNT.
bool mountImage(const fs::path& image, const fs::path& mountPoint, int kib, const std::string& make,
                const std::string& mount)
{
    const std::string env = "IMAGE='" + image.string() + "'; MOUNT='" + mountPoint.string() + "'; ";
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           shell("truncate -s " + std::to_string(kib) + "K '" + image.string() + "'") && shell(env + make) &&
           shell(env + mount) && fs::is_directory(mountPoint);
}

// Fills the file system holding `folder` to its last byte.
void fillUp(const fs::path& folder)
{
    const std::vector<char> block(65536, 'x');
    int file = 0;
    for (const std::size_t size : {std::size_t{65536}, std::size_t{4096}, std::size_t{512}, std::size_t{1}}) {
        for (int tries = 0; tries < 4; ++tries) {
            std::ofstream filler(folder / ("filler" + std::to_string(file++)), std::ios::binary);
            while (filler.write(block.data(), static_cast<std::streamsize>(size)) && filler.flush()) {
            }
        }
    }
}

} // namespace

TEST_F(BmpStore, RealFaultsKeepTheOldFile)
{
    const Bytes rows = bmptest::pattern(400 * 400 * 3);
    const Bytes old = bmptest::pattern(1000, 99);
    const fs::path image = at("disk.img");
    const fs::path mountPoint = at("mnt");
    fs::create_directory(mountPoint);
    enum class Setup { fullExt4WithAcl, oneDescriptorLeft, fatWithSizeLimit, fullFat, exfatWithSizeLimit, fullExfat };
    struct Case {
        const char* name;
        Setup setup;
        std::optional<std::errc> reason;  // none: the driver's own, whatever it is
        const char* text;
    };
    const std::vector<Case> cases = {
        // The new file's copy of the ACL needs a block of its own, since the
        // old file's block holds another attribute too.
        {"a full ext4 where the ACL needs a block", Setup::fullExt4WithAcl, std::errc::no_space_on_device,
         kOpenFailed.c_str()},
        {"one file descriptor left", Setup::oneDescriptorLeft, std::errc::too_many_files_open, kOpenFailed.c_str()},
        // FAT keeps every file's mode fixed and has no anonymous files.
        {"FAT under a file size limit", Setup::fatWithSizeLimit, std::errc::file_too_large, kWriteFailed.c_str()},
        // The FUSE driver says EPERM where the kernel's would say ENOSPC.
        {"a full FAT", Setup::fullFat, std::nullopt, kWriteFailed.c_str()},
        // exFAT takes every mode change and keeps the bits.
        {"exFAT under a file size limit", Setup::exfatWithSizeLimit, std::errc::file_too_large, kWriteFailed.c_str()},
        {"a full exFAT", Setup::fullExfat, std::errc::no_space_on_device, kWriteFailed.c_str()},
    };
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(image);
        const int status = inChild([&] {
            fs::path folder = dir.path();
            const bool exfat = c.setup == Setup::exfatWithSizeLimit || c.setup == Setup::fullExfat;
            const bool fat = exfat || c.setup == Setup::fatWithSizeLimit || c.setup == Setup::fullFat;
            if (c.setup == Setup::fullExt4WithAcl &&
                !mountImage(image, mountPoint, 1024, "mkfs.ext4 -q -F -I 128 -m 0 -b 1024 -N 32 -O ^has_journal \"$IMAGE\"",
                            "mount -o loop \"$IMAGE\" \"$MOUNT\"")) {
                return 3;
            }
            if (fat && !exfat &&
                !mountImage(image, mountPoint, 2048, "mkfs.vfat \"$IMAGE\"", "fusefat -o rw+ \"$IMAGE\" \"$MOUNT\"")) {
                return 4;
            }
            // The loop device goes once the driver lets go of it.
            if (exfat && !mountImage(image, mountPoint, 4096, "mkfs.exfat \"$IMAGE\"",
                                     "LOOP=$(losetup -f --show \"$IMAGE\") && mount.exfat-fuse \"$LOOP\" \"$MOUNT\"; "
                                     "STATUS=$?; [ -n \"$LOOP\" ] && losetup -d \"$LOOP\"; exit $STATUS")) {
                return 7;
            }
            if (c.setup != Setup::oneDescriptorLeft) {
                folder = mountPoint;
            }
            const fs::path path = folder / "old.bmp";
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
            const std::vector<std::string> names = namesIn(folder);
            if (c.setup == Setup::fullExt4WithAcl) {
                const std::string acl = bmptest::aclWithReader(65534);
                if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
                    ::setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0) {
                    return 5;
                }
            }
            if (c.setup == Setup::fullExt4WithAcl || c.setup == Setup::fullFat || c.setup == Setup::fullExfat) {
                fillUp(folder);
            }
            const std::vector<std::string> before = namesIn(folder);
            bool stored = false;
            {
                if (c.setup == Setup::fatWithSizeLimit || c.setup == Setup::exfatWithSizeLimit) {
                    std::signal(SIGXFSZ, SIG_IGN);
                    const rlimit small{100000, 100000};
                    ::setrlimit(RLIMIT_FSIZE, &small);
                }
                rlimit descriptors{};
                if (c.setup == Setup::oneDescriptorLeft) {
                    // The sanitizers check a class's dynamic type the first
                    // time with a descriptor of their own: a store before
                    // the limit lets them.
                    const Bytes pixel(3);
                    const fs::path scratch = folder / "scratch.bmp";
                    bmp.store(scratch.c_str(), 1, 1, 3, pixel.data(), pixel.size());
                    fs::remove(scratch);
                    // The lowest free descriptor, and the target takes it.
                    const int next = ::dup(0);
                    ::close(next);
                    ::getrlimit(RLIMIT_NOFILE, &descriptors);
                    const rlimit one{static_cast<rlim_t>(next) + 1, descriptors.rlim_max};
                    ::setrlimit(RLIMIT_NOFILE, &one);
                }
                stored = bmp.store(path.c_str(), 400, 400, 3, rows.data(), rows.size());
                if (c.setup == Setup::oneDescriptorLeft) {
                    ::setrlimit(RLIMIT_NOFILE, &descriptors);
                }
            }
            const bool asExpected = !stored && bmp.errorText() == c.text && bmp.systemError() &&
                                    (!c.reason || bmp.systemError() == *c.reason);
            if (!asExpected) {
                std::fprintf(stderr, "%s: %s\n", bmp.errorText().c_str(), bmp.systemError().message().c_str());
            }
            const bool kept = readFile(path) == old && namesIn(folder) == before;
            if (fat) {
                // A store that works there, and leaves nothing beside.
                const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &unlimited);
                for (const std::string& name : namesIn(folder)) {
                    if (name.rfind("filler", 0) == 0) {
                        fs::remove(folder / name);
                    }
                }
                const Bytes small = bmptest::pattern(8 * 8 * 3);
                if (!store(path, 8, 8, 3, small) || readFile(path) != expectedFile(8, 8, 3, small) ||
                    namesIn(folder) != names) {
                    return 6;
                }
                ::umount2(mountPoint.c_str(), MNT_DETACH);
            }
            return !asExpected ? 1 : kept ? 0 : 2;
        });
        if (status == 3 || status == 4 || status == 7) {
            // The other file systems are still tried.
            skipped += std::string(c.name) + ": " +
                       (status == 3   ? "cannot loop-mount a small ext4 here (needs root, mkfs.ext4 and loop devices)"
                        : status == 4 ? "cannot mount a FAT image through FUSE here (needs root, mkfs.vfat and fusefat)"
                                      : "cannot mount an exFAT image through FUSE here (needs root, loop devices, "
                                        "mkfs.exfat and exfat-fuse)") +
                       "; ";
            continue;
        }
        EXPECT_EQ(status, 0) << "1: wrong outcome, 2: the old file changed or something was left, "
                                "5: no ACL on ext4, 6: no working store on FAT";
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

TEST_F(BmpStore, WritesWhereAPlainOpenWritesWhereNoRenameCan)
{
    const Bytes rows = bmptest::pattern(40 * 30 * 3);
    const Bytes expected = expectedFile(40, 30, 3, rows);
    const Bytes old = bmptest::pattern(1000, 99);
    enum class Setup { boundOver, appendOnlyFolder, appendOnlyFolderNewFile, readLease };
    struct Case {
        const char* name;
        Setup setup;
    };
    const std::vector<Case> cases = {
        {"another file bound over the target", Setup::boundOver},
        {"a folder that only grows", Setup::appendOnlyFolder},
        {"a new file in a folder that only grows", Setup::appendOnlyFolderNewFile},
        {"another process holding a read lease", Setup::readLease},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = at("folder");
        fs::create_directory(folder);
        const fs::path path = folder / "image.bmp";
        if (c.setup != Setup::appendOnlyFolderNewFile) {
            dir.write("folder/image.bmp", old);
        }
        const fs::path source = dir.write("source.bmp", old);
        const int status = inChild([&] {
            int attributes = 0;
            if (c.setup == Setup::boundOver &&
                (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)) {
                return 3;
            }
            if (c.setup == Setup::appendOnlyFolder || c.setup == Setup::appendOnlyFolderNewFile) {
                const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                attributes = FS_APPEND_FL;
                const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &attributes) == 0;
                if (fd >= 0) {
                    ::close(fd);
                }
                if (!set) {
                    return 4;
                }
            }
            // Killed once the store is done.
            std::optional<bmptest::Child> holder;
            if (c.setup == Setup::readLease) {
                // The holder lets go of its lease once the kernel asks, as
                // a well-behaved reader does.
                int ready[2];
                if (::pipe(ready) != 0) {
                    return 5;
                }
                holder.emplace([&]() -> long {
                    static int leased = -1;
                    leased = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                    std::signal(SIGIO, [](int) { ::fcntl(leased, F_SETLEASE, F_UNLCK); });
                    const char verdict = leased >= 0 && ::fcntl(leased, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
                    (void)!::write(ready[1], &verdict, 1);
                    for (;;) {
                        ::pause();
                    }
                });
                char verdict = 'n';
                if (::read(ready[0], &verdict, 1) != 1 || verdict != 'y') {
                    return 5;
                }
            }
            const bool stored = store(path, 40, 30, 3, rows);
            holder.reset();
            const bool written = readFile(path) == expected;
            const bool alone = namesIn(folder) == std::vector<std::string>{"image.bmp"};
            if (c.setup == Setup::boundOver) {
                // The bound file is the one written, as by a plain open.
                if (readFile(source) != expected) {
                    return 2;
                }
            }
            if (attributes != 0) {
                const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                attributes = 0;
                ::ioctl(fd, FS_IOC_SETFLAGS, &attributes);
                ::close(fd);
            }
            if (!stored) {
                std::fprintf(stderr, "%s: %s\n", bmp.errorText().c_str(), bmp.systemError().message().c_str());
            }
            return stored && written && alone ? 0 : 1;
        });
        if (status == 3 || status == 4 || status == 5) {
            GTEST_SKIP() << (status == 3   ? "cannot bind-mount a file in a mount namespace here"
                             : status == 4 ? "cannot make a folder append-only here"
                                           : "cannot take a read lease here");
        }
        EXPECT_EQ(status, 0) << "1: not stored, or something left beside; 2: not the bound file";
        fs::remove_all(folder);
    }
}

TEST_F(BmpStore, InMemoryIsTheFileForEveryStoreFuzzInput)
{
    std::size_t inputs = 0;
    std::istringstream folders(IMAGECODEC_STORE_CORPUS_DIRS);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty() || !fs::is_directory(folder)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            const Bytes input = readFile(entry.path());
            fuzzing::FuzzInput taken(input.data(), input.size());
            const fuzzing::StoreGeometry g = fuzzing::takeStoreGeometry(taken);
            // A heap block of exactly the rows' size, as the fuzz target has.
            const Bytes rows(taken.rest(), taken.rest() + taken.restSize());
            const fs::path path = at("image.bmp");
            fs::remove(path);
            const bool stored = bmp.store(path.c_str(), g.width, g.height, g.bytesPerPixel, rows.data(), rows.size());
            const std::string text = bmp.errorText();
            Bytes inMemory(3, 0xEE);
            EXPECT_EQ(bmp.storeToMemory(inMemory, g.width, g.height, g.bytesPerPixel, rows.data(), rows.size()),
                      stored);
            EXPECT_EQ(bmp.errorText(), text);
            EXPECT_EQ(inMemory, stored ? readFile(path) : Bytes(3, 0xEE));
            ++inputs;
        }
    }
    if (inputs == 0) {
        GTEST_SKIP() << "no store fuzz corpus found in " << IMAGECODEC_STORE_CORPUS_DIRS;
    }
}
