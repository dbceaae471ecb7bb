// bmpview on an image too large to store before the first frame: a reduced
// picture shows at once, the full texture takes its place when complete, and
// the window answers input meanwhile.

#include "PictureMeasure.h"
#include "TestImages.h"
#include "ViewerFixture.h"

#include <gtest/gtest.h>

#include "imagecodec/BmpError.h"

#include "ChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace e2e {
namespace {

using bmptest::Bytes;

constexpr int windowHeight = 300;
// 192 MiB: filling its texture takes long enough to watch and to drag in.
constexpr int imageWidth = 8190;
constexpr int imageHeight = 8192;

// Every 16th row and column of a one-pixel checkerboard are the same colour:
// the reduced picture is one flat colour, while the full texture, sampled
// between texels, shows the board's detail everywhere.
std::string writeLargeCheckerboard(const bmptest::TempDir& temp)
{
    const std::string path = (temp.path() / "checkerboard.bmp").string();
    writeCheckerboardBmp(path, imageWidth, imageHeight, storedBgr(255, 128, 0), storedBgr(0, 128, 255));
    return path;
}

bool showsPicture(const Screenshot& shot)
{
    return pictureBox(shot).height() > windowHeight / 2;
}

// The picture's cells in a 4 by 4 grid, a few pixels in from its edges and
// clear of the overlay's lines.
std::vector<Box> pictureCells(const Box& picture)
{
    const Box inner{picture.left + 3, std::max(picture.top + 3, overlayCornerHeight + 2), picture.right - 3,
                    picture.bottom - 3};
    std::vector<Box> cells;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            cells.push_back({inner.left + inner.width() * column / 4, inner.top + inner.height() * row / 4,
                             inner.left + inner.width() * (column + 1) / 4, inner.top + inner.height() * (row + 1) / 4});
        }
    }
    return cells;
}

constexpr double flat = 0.02;      // edge share of the reduced picture, at most
constexpr double detailed = 0.2;   // of the full texture in every cell, at least

// The full-resolution texture in place: the picture at its full height in
// the start-up view, with detail in every cell, so no band is missing.
bool fullyDetailed(const Screenshot& shot)
{
    const Box picture = pictureBox(shot);
    if (std::abs(picture.height() - 10.0 * pixelsPerUnit(windowHeight, 10.0)) > 3.0) {
        return false;
    }
    const std::vector<Box> cells = pictureCells(picture);
    return std::ranges::all_of(cells, [&](const Box& cell) { return edgeShare(shot, cell) >= detailed; });
}

double largestEdgeShare(const Screenshot& shot)
{
    double largest = 0.0;
    for (const Box& cell : pictureCells(pictureBox(shot))) {
        largest = std::max(largest, edgeShare(shot, cell));
    }
    return largest;
}

using ViewerLargeImage = ViewerFixture;

TEST_F(ViewerLargeImage, FullResolutionTextureReplacesTheReducedPicture)
{
    const std::string image = writeLargeCheckerboard(temp_);
    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    const Screenshot first = awaitShot(showsPicture);
    ASSERT_FALSE(first.empty()) << "no picture";
    const Box reduced = pictureBox(first);
    EXPECT_LT(largestEdgeShare(first), flat) << "the first picture is not the reduced one";

    ASSERT_TRUE(waitForFrame(fullyDetailed)) << "the detail never appeared everywhere";
    const Box full = pictureBox(frame_);
    SCOPED_TRACE(testing::Message() << "reduced " << reduced << ", full " << full);
    // The same rectangle, with the image's proportions.
    EXPECT_NEAR(full.centreX(), reduced.centreX(), 1.5);
    EXPECT_NEAR(full.centreY(), reduced.centreY(), 1.5);
    EXPECT_NEAR(full.height(), reduced.height(), 2.0);
    EXPECT_NEAR(static_cast<double>(full.width()) / full.height(), double{imageWidth} / imageHeight, 0.02);
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerLargeImage, APictureDraggedWhileItsTextureFillsMovesAndEndsComplete)
{
    const std::string image = writeLargeCheckerboard(temp_);
    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    const Screenshot first = awaitShot(showsPicture);
    ASSERT_FALSE(first.empty()) << "no picture";
    const Box before = pictureBox(first);

    // 50 pixels to the right: one scene unit.
    session().drag(window_, 1, {200, 150}, {250, 150});
    const double unit = pixelsPerUnit(windowHeight, 10.0);
    // The drag comes in several pointer moves, each answered on its own: the
    // first frame at the drag's end.
    const Screenshot moved =
        awaitShot([&](const Screenshot& shot) { return pictureBox(shot).centreX() - before.centreX() > unit - 2.0; });
    ASSERT_FALSE(moved.empty()) << "the picture did not move";
    const Box during = pictureBox(moved);
    SCOPED_TRACE(testing::Message() << "picture " << before << " moved to " << during);
    EXPECT_NEAR(during.centreX() - before.centreX(), unit, 2.0);
    EXPECT_NEAR(during.centreY(), before.centreY(), 1.5);
    EXPECT_LT(largestEdgeShare(moved), flat) << "the texture was complete before the drag was answered";

    ASSERT_TRUE(waitForFrame(fullyDetailed)) << "the detail never appeared everywhere";
    const Box after = pictureBox(frame_);
    EXPECT_NEAR(after.centreX(), during.centreX(), 1.5) << "picture " << after;
    EXPECT_NEAR(after.height(), during.height(), 2.0) << "picture " << after;
    EXPECT_EQ(closeWithEscape(), 0);
}

// The first line the viewer printed.
std::string firstLine(const std::string& output)
{
    std::istringstream lines(output);
    std::string line;
    std::getline(lines, line);
    return line;
}

bool showsFailureLine(const Screenshot& shot)
{
    return countPixels(shot, {0, 3 * overlayLineHeight, 360, 4 * overlayLineHeight}, isWhite) > 10;
}

// Watches the window until the failure line shows: every frame before it
// must show the reduced picture, never part of the full one. Then the frame
// must have settled on the reduced picture with the failure line.
testing::AssertionResult endsOnTheReducedPictureWithTheFailureLine(const std::function<Screenshot()>& capture,
                                                                   const Box& reduced)
{
    for (int shots = 0; shots < 4000; ++shots) {
        const Screenshot shot = capture();
        if (shot.empty()) {
            continue;
        }
        if (largestEdgeShare(shot) >= flat) {
            return testing::AssertionFailure() << "part of the full picture was shown, edge share "
                                               << largestEdgeShare(shot);
        }
        if (showsFailureLine(shot)) {
            const Box box = pictureBox(shot);
            if (std::abs(box.centreX() - reduced.centreX()) > 1.5 || std::abs(box.height() - reduced.height()) > 2) {
                return testing::AssertionFailure() << "picture " << box << ", reduced " << reduced;
            }
            return testing::AssertionSuccess();
        }
    }
    return testing::AssertionFailure() << "no failure line";
}

TEST_F(ViewerLargeImage, AFileChangedDuringTheUploadKeepsTheReducedPictureAndSaysSo)
{
    const std::string image = writeLargeCheckerboard(temp_);
    const auto fileSize = std::filesystem::file_size(image);
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"cut to half its length", [&] { std::filesystem::resize_file(image, fileSize / 2); }},
        {"rewritten in place",
         [&] {
             const int fd = ::open(image.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             const std::vector<unsigned char> red(1 << 20, 0);
             EXPECT_EQ(::pwrite(fd, red.data(), red.size(), static_cast<off_t>(fileSize / 2)),
                       static_cast<ssize_t>(red.size()));
             ::close(fd);
         }},
    };
    const std::string expected = image + ": " + imagecodec::errorText(imagecodec::BmpError::fileChanged);
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        writeLargeCheckerboard(temp_);
        ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
        const Screenshot first = awaitShot(showsPicture);
        ASSERT_FALSE(first.empty()) << "no picture";
        ASSERT_LT(largestEdgeShare(first), flat) << "the first picture is not the reduced one";
        change.change();
        EXPECT_TRUE(endsOnTheReducedPictureWithTheFailureLine(
            [&] { return awaitShot([](const Screenshot&) { return true; }); }, pictureBox(first)));
        ASSERT_TRUE(waitForFrame(showsFailureLine));
        EXPECT_LT(largestEdgeShare(frame_), flat);
        EXPECT_EQ(firstLine(viewerOutput()), expected);
        // Still answering: a drag moves the reduced picture.
        const Box before = pictureBox(frame_);
        session().drag(window_, 1, {200, 150}, {250, 150});
        ASSERT_TRUE(waitForNewFrame());
        EXPECT_GT(pictureBox(frame_).centreX(), before.centreX() + 10.0);
        EXPECT_EQ(closeWithEscape(), 0);
    }
}

TEST_F(ViewerLargeImage, ADriverOutOfMemoryKeepsTheReducedPictureAndSaysSo)
{
    if (!std::string(BMPVIEW_PRELOAD).empty()) {
        GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
    }
    // One renderer thread: the viewer with its window then needs about
    // 360 MiB of address space. With 480 the reduced picture fits, and the
    // full texture's 256 MiB does not.
    launchPrefix_ = {"prlimit", "--as=" + std::to_string(480 << 20), "--"};
    launchEnvironment_ = {{"LP_NUM_THREADS", "0"}};
    const std::string image = writeLargeCheckerboard(temp_);
    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    const Screenshot first = awaitShot(showsPicture);
    ASSERT_FALSE(first.empty()) << "no picture";
    EXPECT_TRUE(endsOnTheReducedPictureWithTheFailureLine(
        [&] { return awaitShot([](const Screenshot&) { return true; }); }, pictureBox(first)));
    ASSERT_TRUE(waitForFrame(showsFailureLine));
    EXPECT_EQ(firstLine(viewerOutput()), image + ": The graphics driver could not store the picture. (out of memory)");
    EXPECT_EQ(closeWithEscape(), 0);
}

TEST_F(ViewerLargeImage, ATiledPictureDrawsItsOutlineAndCornersAsOneRectangle)
{
    const std::string image = writeLargeCheckerboard(temp_);
    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    ASSERT_TRUE(waitForFrame(fullyDetailed)) << "the detail never appeared everywhere";
    const Box picture = pictureBox(frame_);
    SCOPED_TRACE(testing::Message() << "picture " << picture);
    // Inside, clear of the edges and the overlay: where the tiles' seams run.
    const Box inside{picture.left + 4, std::max(picture.top + 4, overlayCornerHeight + 2), picture.right - 4,
                     picture.bottom - 4};
    const int middleY = (picture.top + picture.bottom) / 2;
    const Box leftEdge{picture.left - 2, middleY - 5, picture.left + 3, middleY + 5};
    const Box bottomLeftCorner{picture.left - 3, picture.bottom - 4, picture.left + 4, picture.bottom + 3};
    const struct {
        const char* mode;
        bool inside;
        bool edges;
    } modes[] = {{"wire-frame", false, true}, {"points", false, false}, {"filled again", true, true}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.mode);
        session().pressKey(window_, "d");
        ASSERT_TRUE(waitForNewFrame());
        EXPECT_EQ(countPixels(frame_, inside, isLit) > 0, mode.inside) << countPixels(frame_, inside, isLit);
        EXPECT_EQ(countPixels(frame_, leftEdge, isLit) > 0, mode.edges);
        EXPECT_GT(countPixels(frame_, bottomLeftCorner, isLit), 0);
    }
    EXPECT_TRUE(fullyDetailed(frame_));
    EXPECT_EQ(closeWithEscape(), 0);
}

// A field of /proc/PID/status in KiB, such as VmHWM; -1 when absent.
long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// User and system CPU time of the process so far, in clock ticks.
long cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

// The viewer's peak resident memory once it has stopped using the
// processor, that is once its upload is over.
long settledPeakKiB(pid_t pid)
{
    long ticks = -1;
    for (int polls = 0; polls < 200; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long now = cpuTicks(pid);
        if (now == ticks) {
            break;
        }
        ticks = now;
    }
    return statusKiB(pid, "VmHWM");
}

TEST_F(ViewerLargeImage, AnRle8ImageCostsMemoryOfOneBandAsAnUncompressedOneDoes)
{
    // 8190 x 8192, 8 bits: 64 MiB decoded, in runs of 255 pixels of two grey levels.
    constexpr int width = 8190;
    constexpr int height = 8192;
    Bytes stream;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; column += 255) {
            stream.push_back(static_cast<unsigned char>(std::min(255, width - column)));
            stream.push_back((column / 255 + row / 255) % 2 == 0 ? 64 : 192);
        }
        stream.insert(stream.end(), {0, 0});
    }
    stream.back() = 1;
    const std::string rle8 = temp_.write("runs.bmp", bmptest::rle8Bmp(width, height, stream));
    const std::string plain = temp_.write("plain.bmp", bmptest::uncompressedBmp(width, height, 8, Bytes(std::size_t{width} * height, 128)));
    long peaks[2] = {0, 0};
    const std::string images[] = {plain, rle8};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(images[i]);
        ASSERT_NO_FATAL_FAILURE(launchViewer({images[i]}));
        ASSERT_FALSE(awaitShot(showsPicture).empty()) << "no picture";
        peaks[i] = settledPeakKiB(viewerPid());
        EXPECT_TRUE(viewerOutput().empty()) << viewerOutput();
        EXPECT_EQ(closeWithEscape(), 0);
    }
    SCOPED_TRACE(testing::Message() << "peak " << peaks[1] << " KiB for RLE8, " << peaks[0] << " KiB uncompressed");
    // The decoded image would be 64 MiB more.
    EXPECT_LT(peaks[1] - peaks[0], 16 * 1024);
}

TEST_F(ViewerLargeImage, ARowOfHalfAGibibyteCostsMemoryOfTheBandsNotOfTheRow)
{
    // One row of 178956970 pixels, 512 MiB, in a sparse file: zeros but for
    // 1 MiB of grey around the middle, where the window looks.
    constexpr std::int32_t width = 178956970;
    const std::string image = (temp_.path() / "row.bmp").string();
    {
        const auto rowBytes = static_cast<std::uint32_t>((std::int64_t{width} * 3 + 3) / 4 * 4);
        bmptest::BmpFields fields;
        fields.width = width;
        fields.height = 1;
        fields.fileSize = 54 + std::int64_t{rowBytes};
        fields.sizeImage = rowBytes;
        const Bytes header = bmptest::buildBmp(fields, {});
        std::ofstream out(image, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        out.seekp(static_cast<std::streamoff>(54 + std::int64_t{width} / 2 * 3 - (1 << 19)));
        const std::vector<char> grey(1 << 20, static_cast<char>(0x80));
        out.write(grey.data(), static_cast<std::streamsize>(grey.size()));
        out.seekp(static_cast<std::streamoff>(54 + std::int64_t{rowBytes} - 1));
        out.put(0);
    }
    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    const long peakKiB = settledPeakKiB(viewerPid());
    // The full picture: the reduced one mixes the grey with the black beside it.
    ASSERT_FALSE(awaitShot([](const Screenshot& shot) { return colourNear(shot, {200, 150}, {128, 128, 128}); })
                     .empty())
        << "the grey middle never showed";
    const long smallPeakKiB = [&] {
        EXPECT_EQ(closeWithEscape(), 0);
        const std::string small = temp_.write("small.bmp", bmptest::uncompressedBmp(4, 4, 24, Bytes(48, 0x80)));
        launchViewer({small});
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return statusKiB(viewerPid(), "VmHWM");
    }();
    SCOPED_TRACE(testing::Message() << "peak " << peakKiB << " KiB, with a 4x4 image " << smallPeakKiB << " KiB");
    EXPECT_TRUE(viewerOutput().empty()) << viewerOutput();
    // The bands' 4 MiB and two small textures beyond what any image costs.
    EXPECT_LT(peakKiB - smallPeakKiB, 32 * 1024);
    EXPECT_EQ(closeWithEscape(), 0);
}

// The FUSE unmount tool: Debian 12 ships fuse's fusermount, Debian 13
// fuse3's fusermount3, and either unmounts the other's mounts.
std::string fusermountPath()
{
    for (const char* path : {"/usr/bin/fusermount", "/usr/bin/fusermount3"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

// Why a throttled FUSE mount cannot be had here; empty when it can.
std::string throttledMountMissing()
{
    if (!std::filesystem::exists("/dev/fuse")) {
        return "no /dev/fuse";
    }
    if (fusermountPath().empty()) {
        return "no fusermount (Debian package fuse or fuse3)";
    }
    ChildOptions probe;
    probe.argv = {"/usr/bin/python3", "-c", "import fusepy"};
    if (ChildProcess(probe).waitForExit(std::chrono::seconds(20)) != 0) {
        return "no fusepy for /usr/bin/python3 (Debian package python3-fusepy)";
    }
    return {};
}

// A folder seen through tests/viewer/throttled-fs.py at `rate` bytes a
// second, unmounted (lazily, should the viewer still hold a file) however the
// test ends. `source` takes the files; `path()` is where the viewer reads them.
class ThrottledMount {
public:
    ThrottledMount(const std::filesystem::path& root, int rate)
        : source_(root / "source"), mountPoint_(root / "slow"), server_([&] {
              std::filesystem::create_directories(source_);
              std::filesystem::create_directories(mountPoint_);
              ChildOptions options;
              options.argv = {"/usr/bin/python3", THROTTLED_FS, source_.string(), mountPoint_.string(),
                              std::to_string(rate)};
              options.outputPath = (root / "mount-output.txt").string();
              return options;
          }())
    {
    }
    ThrottledMount(const ThrottledMount&) = delete;
    ThrottledMount& operator=(const ThrottledMount&) = delete;
    ~ThrottledMount()
    {
        std::filesystem::remove(source_ / ".hang");
        ChildOptions unmount;
        unmount.argv = {fusermountPath(), "-u", "-z", mountPoint_.string()};
        ChildProcess(unmount).waitForExit(std::chrono::seconds(10));
        server_.waitForExit(std::chrono::seconds(10));
    }

    const std::filesystem::path& source() const { return source_; }
    // The file `name` of the source through the mount, once the mount shows it.
    std::string path(const std::string& name) const
    {
        const std::filesystem::path file = mountPoint_ / name;
        for (int polls = 0; polls < 200 && !std::filesystem::exists(file); ++polls) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::filesystem::exists(file) ? file.string() : std::string();
    }

private:
    std::filesystem::path source_;
    std::filesystem::path mountPoint_;
    ChildProcess server_;
};

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Presses D three times, for wire-frame, points and filled drawing again,
// each judged by the inside of the picture; returns how long each took to
// show, or nothing when one never did.
using Await = std::function<Screenshot(const std::function<bool(const Screenshot&)>&)>;

std::vector<double> keyWaits(const Await& await, XSession& session, WindowId window, const Box& picture,
                             Screenshot& last)
{
    const Box inside{picture.left + 4, std::max(picture.top + 4, overlayCornerHeight + 2), picture.right - 4,
                     picture.bottom - 4};
    std::vector<double> waits;
    for (const bool filled : {false, false, true}) {
        const auto pressed = Clock::now();
        session.pressKey(window, "d");
        const Screenshot answered =
            await([&](const Screenshot& shot) { return (countPixels(shot, inside, isLit) > 0) == filled; });
        if (answered.empty()) {
            return {};
        }
        waits.push_back(millisecondsSince(pressed));
        last = answered;
    }
    return waits;
}

TEST_F(ViewerLargeImage, OnSlowStorageKeysAreAnsweredWhileTheUploadGoesOn)
{
    if (const std::string missing = throttledMountMissing(); !missing.empty()) {
        GTEST_SKIP() << "slow storage is a FUSE mount: " << missing;
    }
    // 8.6 MB read at 2 MB/s: four seconds of upload, where a key used to
    // wait for a whole 4 MiB band, two seconds.
    ThrottledMount mount(temp_.path(), 2000000);
    writeCheckerboardBmp((mount.source() / "slow.bmp").string(), 2048, 1400, storedBgr(255, 128, 0),
                         storedBgr(0, 128, 255));
    const std::string image = mount.path("slow.bmp");
    ASSERT_FALSE(image.empty()) << "the mount did not come up";

    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    const Screenshot first = awaitShot(showsPicture);
    ASSERT_FALSE(first.empty()) << "no picture";
    const std::vector<double> waits = keyWaits([this](const auto& wanted) { return awaitShot(wanted); }, session(), window_, pictureBox(first), frame_);
    ASSERT_EQ(waits.size(), 3U) << "a key was not answered";
    SCOPED_TRACE(testing::Message() << "keys answered after " << waits[0] << ", " << waits[1] << " and " << waits[2]
                                    << " ms");
    // Answered while the upload still goes on: with a whole band read
    // between events, the three keys outlasted the upload.
    EXPECT_LT(largestEdgeShare(frame_), flat) << "the upload was over before the keys: they prove nothing";
    RecordProperty("key_waits_ms", testing::PrintToString(waits));
    const auto escape = Clock::now();
    EXPECT_EQ(closeWithEscape(), 0);
    RecordProperty("escape_ms", testing::PrintToString(millisecondsSince(escape)));
}

TEST_F(ViewerLargeImage, OnStorageThatStopsAnsweringTheWindowStillAnswersAndEscEndsIt)
{
    if (const std::string missing = throttledMountMissing(); !missing.empty()) {
        GTEST_SKIP() << "hung storage is a FUSE mount: " << missing;
    }
    ThrottledMount mount(temp_.path(), 5000000);
    writeCheckerboardBmp((mount.source() / "hang.bmp").string(), 2048, 1400, storedBgr(255, 128, 0),
                         storedBgr(0, 128, 255));
    const std::string image = mount.path("hang.bmp");
    ASSERT_FALSE(image.empty()) << "the mount did not come up";

    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    const Screenshot first = awaitShot(showsPicture);
    ASSERT_FALSE(first.empty()) << "no picture";
    // From now on no read returns.
    std::ofstream(mount.source() / ".hang").put('\n');
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<double> waits = keyWaits([this](const auto& wanted) { return awaitShot(wanted); }, session(), window_, pictureBox(first), frame_);
    ASSERT_EQ(waits.size(), 3U) << "a key was not answered while a read hung";
    EXPECT_LT(largestEdgeShare(frame_), flat) << "the upload was over before the storage stopped";
    // Esc closes the window at once; the process itself ends only once the
    // kernel gives the hung read back, as with any program on such a mount.
    const auto escape = Clock::now();
    session().pressKey(window_, "Escape");
    while (session().findWindow(BMPVIEW_PATH) != 0 && millisecondsSince(escape) < 10000.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Ten seconds is only a deadline: what counts is that the window went
    // while the read was still hung.
    EXPECT_EQ(session().findWindow(BMPVIEW_PATH), 0U) << "the window stayed after Esc while a read hung";
    RecordProperty("escape_ms", testing::PrintToString(millisecondsSince(escape)));
    std::filesystem::remove(mount.source() / ".hang");
    EXPECT_EQ(waitForViewerExit(), 0);
}

TEST_F(ViewerLargeImage, AnImageBeyondTheLargestTextureIsShrunkBandByBandWithItsDetail)
{
    // 20000 columns: more than the software renderer's largest texture, so
    // each band is shrunk before it is stored; 26 MiB, so it comes in bands.
    // Shrinking 20000 columns to 16384 keeps most of the board's edges.
    const std::string image = (temp_.path() / "wide.bmp").string();
    writeCheckerboardBmp(image, 20000, 450, storedBgr(255, 128, 0), storedBgr(0, 128, 255));
    ASSERT_NO_FATAL_FAILURE(launchViewer({image}));
    ASSERT_TRUE(waitForFrame(fullyDetailed)) << "the detail never appeared everywhere";
    // Only the middle of the picture is in view: it fills the window's width.
    const Box picture = pictureBox(frame_);
    EXPECT_EQ(picture.left, 0) << "picture " << picture;
    EXPECT_EQ(picture.right, frame_.width()) << "picture " << picture;
    EXPECT_EQ(closeWithEscape(), 0);
}

} // namespace
} // namespace e2e
