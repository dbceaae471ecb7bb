/*
 * Checks how the command line is turned into a request and an image path. The tests cover the
 * argument count, the two options, the default path and the longest path that fits.
 */
#include "ImagePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace viewer {
namespace {

// `argc` counts the program name too, so 2 means one argument.
TEST(ImagePath, OnlyExactlyOneArgumentNamesTheImage)
{
    const struct {
        int argc;
        bool names;
    } cases[] = {{1, false}, {2, true}, {3, false}, {5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argc);
        EXPECT_EQ(namesImage(c.argc), c.names);
    }
}

// An option counts only when it is the sole argument and matches exactly, case included. A file
// that is really named --help can still be shown as ./--help.
TEST(ImagePath, OnlyASoleHelpOrVersionOptionIsAnOption)
{
    const struct {
        std::vector<const char*> argv;
        Request request;
    } cases[] = {
        {{"bmpview"}, Request::showImage},
        {{"bmpview", "--help"}, Request::printUsage},
        {{"bmpview", "-h"}, Request::printUsage},
        {{"bmpview", "--version"}, Request::printVersion},
        {{"bmpview", "./--help"}, Request::showImage},
        {{"bmpview", "--helpful.bmp"}, Request::showImage},
        {{"bmpview", "-H"}, Request::showImage},
        {{"bmpview", "--help", "photo.bmp"}, Request::showImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "no argument");
        EXPECT_EQ(requestFor(static_cast<int>(c.argv.size()), c.argv.data()), c.request);
    }
}

// The slash is added even after a directory that ends in one, hence the two in the second case.
TEST(ImagePath, DefaultIsJoinedWithAForwardSlash)
{
    EXPECT_EQ(defaultImagePath("/home/user/pictures"), "/home/user/pictures/Earth_10.bmp");
    EXPECT_EQ(defaultImagePath("/"), "//Earth_10.bmp");
}

// 511 characters is the longest path accepted and 512 the first refused; a longer path gives no
// value instead of a shortened one.
TEST(ImagePath, KeepsEveryPathThatFitsWholeAndRejectsLongerOnes)
{
    const struct {
        std::size_t length;
        bool fits;
    } cases[] = {{0, true}, {1, true}, {511, true}, {512, false}, {4096, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string path(c.length, 'p');
        const std::optional<ImagePath> imagePath = toImagePath(path);
        ASSERT_EQ(imagePath.has_value(), c.fits);
        if (imagePath) {
            EXPECT_EQ(std::string(imagePath->data()), path);
        }
    }
}

} // namespace
} // namespace viewer
