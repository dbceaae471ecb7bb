/*
 * Checks the line shown when an image fails to load: path, reason, and the system's error text in
 * brackets if there is one.
 */
#include "LoadMessage.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace viewer {
namespace {

TEST(LoadMessage, AppendsTheSystemsReasonOnlyWhenThereIsOne)
{
    EXPECT_EQ(loadFailureLine("photo.bmp", "Failed to open a BMP file to read.",
                              std::error_code(ENOENT, std::generic_category())),
              "photo.bmp: Failed to open a BMP file to read. (No such file or directory)");
    // A default error code has value 0, so no brackets follow.
    EXPECT_EQ(loadFailureLine("/tmp/a b.bmp", "Magic ID is invalid.", {}), "/tmp/a b.bmp: Magic ID is invalid.");
}

} // namespace
} // namespace viewer
