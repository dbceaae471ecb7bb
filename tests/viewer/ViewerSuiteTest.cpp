// bmpview survives every file of a collection of good, odd and broken BMP
// files: for each one its window opens, draws, and Esc ends it with status 0.
// The collection's folder is the build setting IMAGECODEC_SAMPLE_DIR; its
// subfolders are taken one per test so that they run side by side.

#include "ViewerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace e2e {
namespace {

class ViewerSuite : public ViewerFixture, public testing::WithParamInterface<const char*> {};

TEST_P(ViewerSuite, EveryFileOpensAWindowAndEscExits0)
{
    const std::filesystem::path root = IMAGECODEC_SAMPLE_DIR;
    const std::filesystem::path folder = root / GetParam();
    if (root.empty() || !std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "no folder " << folder;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".bmp") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        ASSERT_NO_FATAL_FAILURE(startViewer({file.string()}));
        ASSERT_EQ(closeWithEscape(), 0) << viewerOutput();
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, ViewerSuite, testing::Values("g", "q", "b", "x"));

} // namespace
} // namespace e2e
