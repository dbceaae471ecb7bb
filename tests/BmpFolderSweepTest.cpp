// Loads every BMP file of a folder named by IMAGECODEC_SAMPLE_DIR (searched
// recursively) and checks that each one either loads consistently or is
// refused cleanly. Meant for collections of good, odd and broken files.
#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using imagecodec::Bmp;

TEST(BmpFolderSweep, EveryFileLoadsOrIsRefusedCleanly)
{
    const char* folder = std::getenv("IMAGECODEC_SAMPLE_DIR");
    if (folder == nullptr || *folder == '\0' || !std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "IMAGECODEC_SAMPLE_DIR names no folder";
    }
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bmp") {
            continue;
        }
        ++files;
        SCOPED_TRACE(entry.path().string());
        Bmp bmp;
        const bool loaded = bmp.load(entry.path().c_str());
        const std::string& text = bmp.errorText();
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '.');
        if (loaded) {
            EXPECT_EQ(text, "No error.");
            ASSERT_NE(bmp.pixels(), nullptr);
            ASSERT_NE(bmp.rgbPixels(), nullptr);
            EXPECT_GE(bmp.width(), 0);
            EXPECT_GE(bmp.height(), 0);
            EXPECT_EQ(std::int64_t{bmp.dataSize()},
                      std::int64_t{bmp.width()} * bmp.height() * (bmp.bitCount() / 8));
            // Checking every byte also lets a sanitizer see any short buffer.
            const std::int32_t step = bmp.bitCount() / 8;
            int mismatches = 0;
            for (std::int32_t k = 0; k < bmp.dataSize(); ++k) {
                const std::int32_t lane = k % step;
                const std::int32_t from = step >= 3 && lane == 0 ? k + 2 : step >= 3 && lane == 2 ? k - 2 : k;
                mismatches += bmp.rgbPixels()[k] != bmp.pixels()[from];
            }
            EXPECT_EQ(mismatches, 0);
        } else {
            EXPECT_NE(text, "No error.");
            EXPECT_EQ(bmp.pixels(), nullptr);
            EXPECT_EQ(bmp.rgbPixels(), nullptr);
            EXPECT_EQ(bmp.dataSize(), 0);
        }
    }
    EXPECT_GT(files, 0);
}
